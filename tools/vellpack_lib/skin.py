"""The skin: a folder's files in a deflated ZIP, named by their '/'-separated relative paths."""
import io
import os
import zipfile

from .errors import PackError


def zip_folder(folder: str) -> bytes:
    """Files only, in sorted order so the same folder gives the same archive."""
    if not os.path.isdir(folder):
        raise PackError(f"skin folder {folder} does not exist or is not a folder")
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                relative = os.path.relpath(path, folder).replace(os.sep, "/")
                info = zipfile.ZipInfo.from_file(path, relative, strict_timestamps=False)
                info.compress_type = zipfile.ZIP_DEFLATED
                try:
                    with open(path, "rb") as f:
                        archive.writestr(info, f.read())
                except OSError as e:
                    raise PackError(f"cannot read {path}: {e.strerror}") from None
    return buffer.getvalue()
