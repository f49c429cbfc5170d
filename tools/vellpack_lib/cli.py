"""Command line of vellpack: reads the parts, builds the installer, writes OUT."""
import argparse
import os
import sys
import tempfile

from . import lua_chunks, payload, skin, version_info
from .errors import PackError, read_input
from .installer import Parts, build_installer
from .output import write_atomically

DESCRIPTION = """\
Makes an installer from the prebuilt engine executable and its parts, without recompiling
the engine. The parts become resources of a copy of the engine, in a new last section:
  LUA "GLOBAL_VAR.LUAC"    --config, as 32-bit Lua 5.2 bytecode
  LUA "INSTSCRIPT.LUAC"    --script
  LUA "UNINSTSCRIPT.LUAC"  --uninstall-script
  _7Z "APP.7Z"             the payload: a solid LZMA2 7z archive, first two bytes swapped
                           (packed on every core; 7zz shows its progress on stderr)
  ZIP 249                  the skin folder as a deflated ZIP
Existing resources are kept; one with the same type and name is replaced, keeping its
language (new ones are language neutral). The engine file itself is never changed.
"""

EPILOG = """\
Lua sources are compiled with luac5.2 (debug info kept, chunk named "@file.lua"); a file that
already starts with ESC "Lua" is embedded byte for byte, unchecked.
An already packed installer may be given as --engine: its resources are rebuilt in place of
the section the earlier run added. Data at the end of the engine (a COFF symbol table, other
trailing bytes) is kept after the new section. A signed engine is refused: sign the output.
Exit status: 0 on success, 1 on an error (explained on stderr; OUT is then left untouched),
2 on a usage error.
"""


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="vellpack", description=DESCRIPTION, epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--engine", required=True, metavar="ENGINE.exe",
                        help="the prebuilt 32-bit engine executable (read only)")
    parser.add_argument("--config", required=True, metavar="F.lua",
                        help="global settings script, stored as GLOBAL_VAR.LUAC")
    parser.add_argument("--script", required=True, metavar="F.lua",
                        help="install script, stored as INSTSCRIPT.LUAC")
    parser.add_argument("--uninstall-script", metavar="F.lua",
                        help="uninstall script, stored as UNINSTSCRIPT.LUAC")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--payload", metavar="DIR",
                        help="folder whose contents (empty folders included) are archived with 7zz")
    source.add_argument("--payload-archive", metavar="FILE.7z",
                        help="an existing 7z archive to use as the payload")
    parser.add_argument("--payload-level", type=int, choices=range(1, 10), default=9, metavar="1-9",
                        help="7zz compression level for --payload (default 9; lower packs faster "
                             "and larger, the installer's memory while unpacking is the same)")
    parser.add_argument("--skin", metavar="DIR", help="folder whose files make the skin ZIP")
    parser.add_argument("--version", metavar="A.B.C.D",
                        help="sets the file and product version (fixed info and the FileVersion "
                             "and ProductVersion strings); without it the version is kept")
    parser.add_argument("--out", required=True, metavar="OUT.exe", help="the installer to write")
    return parser.parse_args(argv)


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def run(args) -> None:
    version = version_info.parse_version_number(args.version) if args.version else None
    if _same_file(args.engine, args.out):
        raise PackError("--out must not be the engine file itself")
    engine = read_input(args.engine)
    parts = Parts(config=lua_chunks.load_chunk(args.config),
                  script=lua_chunks.load_chunk(args.script),
                  version=version)
    if args.uninstall_script:
        parts.uninstall_script = lua_chunks.load_chunk(args.uninstall_script)
    if args.skin:
        parts.skin = skin.zip_folder(args.skin)
    if args.payload_archive:
        parts.payload = payload.read_archive(args.payload_archive)
    elif args.payload:
        with tempfile.TemporaryDirectory(prefix="vellpack-") as workdir:
            parts.payload = payload.pack_folder(args.payload, workdir, args.payload_level)
    write_atomically(args.out, build_installer(engine, parts, label=args.engine))


def main(argv=None) -> int:
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        run(args)
    except PackError as e:
        print(f"vellpack: error: {e}", file=sys.stderr)
        return 1
    return 0
