"""The package's exceptions, worded as the command-line tool words them."""

import errno as _errno


class FormatError(ValueError):
    """The input is empty or holds no stream that the library recognises."""


def from_read_failure(failure):
    """The exception for a failed read, with the tool's one-line message."""
    kind, number, message = failure.args
    if kind == "cannot-open":
        # OSError picks the subclass for the error number (FileNotFoundError,
        # PermissionError, ...); the message stays the tool's.
        error = type(OSError(number, ""))(message)
        error.errno = number
        return error
    if kind == "is-directory":
        error = IsADirectoryError(message)
        error.errno = _errno.EISDIR
        return error
    if kind in ("empty", "not-recognised"):
        return FormatError(message)
    if kind == "no-memory":
        return MemoryError(message)
    return OSError(message)
