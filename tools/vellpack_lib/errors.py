"""The one error type vellpack reports to the user (message only, no traceback)."""


class PackError(Exception):
    """A problem with the inputs or the environment, explained in the message."""
