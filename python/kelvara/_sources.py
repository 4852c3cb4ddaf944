"""Turns what a caller hands over (a path or an open binary file) into a name
that the tool's reader opens: a path as it stands, and a file object through
a pipe that a thread fills from the file, so the reader streams it as it
streams any pipe."""

import contextlib
import os
import threading


def _path_of(source):
    """The bytes of a path as the file system holds them, so that a name that
    is not UTF-8 opens its own file. A zero byte would cut the name short and
    open another file; "-" would be the tool's standard input, and here is the
    file of that name."""
    path = os.fsencode(os.fspath(source))
    if b"\0" in path:
        raise ValueError("embedded null byte")
    return b"./-" if path == b"-" else path


def display_name(source):
    """How results and messages name the source."""
    if isinstance(source, (str, bytes, os.PathLike)):
        # Results and messages are text: bytes of the name that are not UTF-8
        # are shown escaped.
        return _path_of(source).decode("utf-8", "backslashreplace")
    name = getattr(source, "name", None)
    return name if isinstance(name, str) else "<file>"


@contextlib.contextmanager
def readable_path(source, piece=1 << 16):
    """Yields a path to read `source` from."""
    if isinstance(source, (str, bytes, os.PathLike)):
        yield _path_of(source)
        return
    if not hasattr(source, "read"):
        raise TypeError("expected a path or a binary file object, not %s" % type(source).__name__)
    read_end, write_end = os.pipe()
    stop = threading.Event()
    failures = []

    def fill():
        try:
            with open(write_end, "wb", buffering=0) as sink:
                while not stop.is_set():
                    data = source.read(piece)
                    if not data:
                        break
                    sink.write(data)
        except BrokenPipeError:
            pass  # the reader has stopped
        except Exception as error:  # raised to the caller once the reader is done
            failures.append(error)

    filler = threading.Thread(target=fill, name="kelvara-pipe", daemon=True)
    filler.start()
    try:
        yield "/dev/fd/%d" % read_end
    finally:
        stop.set()
        os.close(read_end)
        filler.join()
    # A file that failed to read must not pass for a shorter recording.
    if failures:
        raise failures[0]
