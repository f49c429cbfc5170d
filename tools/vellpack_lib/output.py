"""Writing the installer so that OUT is either the old file or the complete new one."""
import os
import tempfile

from .errors import PackError


def write_atomically(path: str, data: bytes) -> None:
    """Writes a temporary file beside path, then renames it over path (executable bits set)."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        fd, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=folder)
    except OSError as e:
        raise PackError(f"cannot write {path}: {e.strerror}") from None
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o777 & ~umask)
        os.replace(temporary, path)
    except OSError as e:
        os.unlink(temporary)
        raise PackError(f"cannot write {path}: {e.strerror}") from None
    except BaseException:
        os.unlink(temporary)
        raise
