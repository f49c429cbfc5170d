"""The one error type vellpack reports to the user (message only, no traceback)."""


class PackError(Exception):
    """A problem with the inputs or the environment, explained in the message."""


def read_input(path: str) -> bytes:
    """The whole file at path; a file that cannot be read is a PackError naming it."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise PackError(f"cannot read {path}: {e.strerror}") from None
