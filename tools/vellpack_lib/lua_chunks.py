"""Lua scripts as the engine loads them: 32-bit Lua 5.2 bytecode made by luac5.2."""
import os
import subprocess
import tempfile

from .errors import PackError, read_input

LUAC = "luac5.2"
SIGNATURE = b"\x1bLua"
# What the engine's Lua 5.2 expects: version, format, little-endian, sizeof int, size_t,
# Instruction and lua_Number, numbers not integral; then the 6-byte tail that catches
# text-mode mangling.
EXPECTED_HEADER = SIGNATURE + bytes([0x52, 0, 1, 4, 4, 4, 8, 0]) + b"\x19\x93\r\n\x1a\n"
HEADER_FIELDS = (
    (4, "Lua version (0x52 for 5.2)"),
    (5, "format"),
    (6, "byte order (1 = little-endian)"),
    (7, "sizeof(int)"),
    (8, "sizeof(size_t)"),
    (9, "sizeof(Instruction)"),
    (10, "sizeof(lua_Number)"),
    (11, "integral-number flag"),
)


def check_header(chunk: bytes, origin: str) -> None:
    """Fails unless chunk starts with the 18-byte header of 32-bit Lua 5.2 bytecode."""
    if len(chunk) < len(EXPECTED_HEADER) or chunk[:4] != SIGNATURE:
        raise PackError(f"{origin}: luac output is not Lua bytecode")
    for offset, what in HEADER_FIELDS:
        if chunk[offset] != EXPECTED_HEADER[offset]:
            raise PackError(f"{origin}: bytecode has {what} = {chunk[offset]}, "
                            f"the engine needs {EXPECTED_HEADER[offset]}")
    if chunk[12:18] != EXPECTED_HEADER[12:18]:
        raise PackError(f"{origin}: bytecode header tail is damaged")


def load_chunk(path: str) -> bytes:
    """Bytecode for the script at path: its bytes when already compiled, else luac's output."""
    source = read_input(path)
    if source.startswith(SIGNATURE):
        return source
    chunk = compile_file(path)
    check_header(chunk, path)
    return chunk


def compile_file(path: str) -> bytes:
    """Runs luac5.2 in the script's folder on its bare name, so the chunk names "@file.lua"
    and no build machine path lands in the installer; debug info is kept for tracebacks."""
    folder, name = os.path.split(os.path.abspath(path))
    with tempfile.TemporaryDirectory(prefix="vellpack-luac-") as tmp:
        out = os.path.join(tmp, "chunk.luac")
        try:
            done = subprocess.run([LUAC, "-o", out, "--", name], cwd=folder,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as e:
            raise PackError(f"cannot run {LUAC}: {e.strerror}") from None
        if done.returncode != 0:
            raise PackError(_luac_message(done.stderr.decode(errors="replace"), name, path))
        with open(out, "rb") as f:
            return f.read()


def _luac_message(stderr: str, name: str, path: str) -> str:
    """luac's "luac5.2: name.lua:3: msg" becomes "path/to/name.lua:3: msg"."""
    text = stderr.strip()
    if text.startswith(LUAC + ": "):
        text = text[len(LUAC) + 2:]
    if text.startswith(name + ":"):
        text = path + text[len(name):]
    return text or f"{path}: {LUAC} failed"
