"""The application payload: a solid LZMA2 7z archive, stored with its first two bytes swapped.

The engine swaps them back before opening the archive; stored as is, the resource would
carry a 7z signature that archive tools would find inside the installer.
"""
import os
import subprocess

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


def pack_folder(folder: str, workdir: str) -> bytes:
    """The resource bytes for the contents of folder (paths relative to it, empty folders kept),
    archived into workdir, which the caller removes."""
    if not os.path.isdir(folder):
        raise PackError(f"payload folder {folder} does not exist or is not a folder")
    archive = os.path.join(os.path.abspath(workdir), "app.7z")
    # "*" is matched by 7zz itself (no shell) and takes hidden files too; -r is implied for
    # folders it matches.
    command = [SEVEN_ZIP, "a", "-t7z", "-m0=lzma2", "-mx=9", "-ms=on", "-bd", "-y", "--", archive, "*"]
    try:
        done = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError as e:
        raise PackError(f"cannot run {SEVEN_ZIP}: {e.strerror}") from None
    if done.returncode != 0:
        tail = done.stdout.decode(errors="replace").strip().splitlines()[-5:]
        raise PackError(f"{SEVEN_ZIP} failed to archive {folder}:\n  " + "\n  ".join(tail))
    return read_archive(archive)
