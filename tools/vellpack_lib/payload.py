"""The application payload: a solid LZMA2 7z archive, stored with its first two bytes swapped.

The engine swaps them back before opening the archive; stored as is, the resource would
carry a 7z signature that archive tools would find inside the installer.
"""
import os
import subprocess
import sys

from .errors import PackError, read_input

SEVEN_ZIP = "7zz"
SIGNATURE = b"7z\xbc\xaf\x27\x1c"


def swap_first_two(data: bytes) -> bytes:
    return data[1:2] + data[0:1] + data[2:]


def check_archive(data: bytes, origin: str) -> None:
    if not data.startswith(SIGNATURE):
        raise PackError(f"{origin}: not a 7z archive")


def read_archive(path: str) -> bytes:
    """The resource bytes for an existing .7z file."""
    data = read_input(path)
    check_archive(data, path)
    return swap_first_two(data)


# The installer decodes blocks of up to 16 MiB whole, several at once on every core, and streams
# larger ones (a single file over 16 MiB) through a 16 MiB dictionary and a fixed window: blocks and
# dictionary of 16 MiB keep a payload of any size under 64 MiB of the installer's private memory.
# On the benchmark tree this costs 1.5 % in size against one solid block with 7zz's 64 MiB
# dictionary, and it packs faster.
BLOCK = "16m"


def pack_command(archive: str, level: int) -> list:
    """7zz's command line for the payload: LZMA2 in solid blocks of at most 16 MiB, packed on
    every core, its progress on stderr when that is a terminal, its messages on stdout (kept for
    the error report)."""
    progress = "-bsp2" if sys.stderr.isatty() else "-bsp0"
    command = [SEVEN_ZIP, "a", "-t7z", "-m0=lzma2", f"-mx={level}", "-md=" + BLOCK, "-ms=" + BLOCK, "-mmt=on",
               "-bso1", "-bse1", progress, "-y"]
    # "*" is matched by 7zz itself (no shell) and takes hidden files too; -r is implied for
    # folders it matches.
    return command + ["--", archive, "*"]


def pack_folder(folder: str, workdir: str, level: int = 9) -> bytes:
    """The resource bytes for the contents of folder (paths relative to it, empty folders kept),
    archived into workdir, which the caller removes."""
    if not os.path.isdir(folder):
        raise PackError(f"payload folder {folder} does not exist or is not a folder")
    archive = os.path.join(os.path.abspath(workdir), "app.7z")
    try:
        done = subprocess.run(pack_command(archive, level), cwd=folder, stdout=subprocess.PIPE,
                              stderr=None)
    except OSError as e:
        raise PackError(f"cannot run {SEVEN_ZIP}: {e.strerror}") from None
    if done.returncode != 0:
        tail = done.stdout.decode(errors="replace").strip().splitlines()[-5:]
        raise PackError(f"{SEVEN_ZIP} failed to archive {folder}:\n  " + "\n  ".join(tail))
    return read_archive(archive)
