"""Whole recordings: the summary of `kelvara info --json`, the rows of
`kelvara frames --json` and those rows as a table. The tool's own code reads
and describes the file; these functions hand its results over."""

import datetime
import os
import queue
import threading
import warnings

from . import _errors, _kelvara, _sources


def _time_text(value):
    """An ISO 8601 text as the tool's --from and --to take it."""
    if value is None:
        return ""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            raise ValueError("recording times are the recorder's own clock: give a time without a zone")
        return value.isoformat(timespec="milliseconds" if value.microsecond else "seconds")
    if isinstance(value, datetime.date):
        return value.isoformat()
    return str(value)


def _call(function, *args):
    try:
        return function(*args)
    except _kelvara.ReadFailure as failure:
        raise _errors.from_read_failure(failure) from None


class LeftOutWarning(UserWarning):
    """An input left out of a join: it is not a recording or cannot be read
    (the message names it and says why); the others are read."""


def _joined_paths(paths):
    """The paths of a join: a list (or other iterable) of paths and folders."""
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    return [os.fsdecode(os.fspath(path)) for path in paths]


def _warn_left_out(message):
    warnings.warn(message, LeftOutWarning, stacklevel=4)


def info(path, *, chunk=None, startcode=False, variant=0, channel=None, jump=3.0, hash=False, join=False):
    """The summary and integrity findings of one recording, as a dict: the
    document that `kelvara info --json` prints for it. `channel` keeps the
    frames of one camera alone, as the tool's --channel does; `chunk` is a
    number of bytes or the tool's --chunk text ("64K", "1M"), None (the
    default) for the tool's own choice without --chunk, `jump` a number
    of seconds from 0, as the tool's --jump.

    `hash` adds the input's SHA-256 ("sha256"), computed as it is read, as
    `kelvara info --hash`. With `join` the path is a list of paths (files or
    folders) read as one recording, as `kelvara info --join`: in
    recording-time order, frames two inputs share counted once, the files
    listed in "files"; an input that cannot be read is left out with a
    LeftOutWarning.

    Options the tool refuses raise ValueError (TypeError for a value of the
    wrong type) with its message.

    Raises FileNotFoundError (or another OSError) when the file cannot be
    opened and kelvara.FormatError when it is empty or holds no stream the
    library recognises, with the tool's message."""
    if join:
        return _call(_kelvara.joined_summary, _joined_paths(path), _warn_left_out, chunk, startcode, variant,
                     channel, jump, hash)
    with _sources.readable_path(path) as readable:
        return _call(_kelvara.summary, readable, _sources.display_name(path), chunk, startcode, variant, channel,
                     jump, hash)


class _Stop(Exception):
    """Raised into the reader when the consumer has gone away."""


_END = object()


class _LeftOut:
    """A join's message about an input left out, handed to the consumer."""

    def __init__(self, message):
        self.message = message


def frames(path_or_file, *, chunk=None, startcode=False, variant=0, channel=None, from_=None, to=None,
           tz="UTC", keyframes=False, batch=512, join=False):
    """Iterates over the frame rows of a recording (a path or a binary file
    object), each a dict as `kelvara frames --json` prints it, in constant
    memory: the file is read while the rows are taken, at most a few batches
    of rows ahead.

    The options are the tool's: chunk (bytes fed at a time; None, the
    default, as the tool without --chunk), startcode (do not
    detect the format), variant (start-code variant), channel (the frames of
    one camera alone), from_ and to (recording times, ISO 8601 texts or naive
    datetimes, for AVI offsets from the start such as 90 or "00:01:30"; `to`
    includes the whole unit it names), tz (the zone of the recorder's clock
    for the `timestamp` field: "UTC", "+02:00" or a zone name), keyframes
    (video key frames only). Options the tool refuses raise ValueError
    (TypeError for a value of the wrong type) with its message, and so does a
    window in the other kind of time than the recording's (a date and time for
    an AVI file, an offset for any other); these and read errors are raised
    when the iteration reaches them.

    With `join` the first argument is a list of paths (files or folders) read
    as one recording, as `kelvara convert IN... OUT` reads them: in
    recording-time order, frames two inputs share given once, each row
    numbered in the set and naming its "file"; an input that cannot be read is
    left out with a LeftOutWarning."""
    from_text, to_text = _time_text(from_), _time_text(to)
    name = _sources.display_name(path_or_file)
    handoff = queue.Queue(maxsize=4)
    stopping = threading.Event()

    def put(item):
        while not stopping.is_set():
            try:
                handoff.put(item, timeout=0.1)
                return
            except queue.Full:
                continue
        raise _Stop()

    def emit(rows):
        put(rows)

    def read():
        try:
            if join:
                _kelvara.read_joined_rows(_joined_paths(path_or_file), lambda message: put(_LeftOut(message)), emit,
                                          chunk, startcode, variant, keyframes, channel, from_text, to_text, tz,
                                          batch)
                put(_END)
                return
            with _sources.readable_path(path_or_file) as readable:
                _kelvara.read_rows(readable, name, emit, chunk, startcode, variant, keyframes, channel, from_text,
                                   to_text, tz, batch)
            put(_END)
        except _Stop:
            pass
        except _kelvara.ReadFailure as failure:
            _put_quietly(put, _errors.from_read_failure(failure))
        except BaseException as error:  # handed to the consumer, who raises it
            _put_quietly(put, error)

    reader = threading.Thread(target=read, name="kelvara-frames", daemon=True)
    return _drain(handoff, stopping, reader)


def _put_quietly(put, item):
    try:
        put(item)
    except _Stop:
        pass


def _drain(handoff, stopping, reader):
    reader.start()
    try:
        while True:
            item = handoff.get()
            if item is _END:
                return
            if isinstance(item, BaseException):
                raise item
            if isinstance(item, _LeftOut):
                warnings.warn(item.message, LeftOutWarning, stacklevel=2)
                continue
            yield from item
    finally:
        stopping.set()
        reader.join()


def frames_table(path_or_file, *, chunk=None, startcode=False, variant=0, channel=None, from_=None, to=None,
                 tz="UTC", keyframes=False):
    """The frame rows of a recording (a path or a binary file object) as a
    pandas DataFrame: one row per record, one column per field that the
    recording's format sets (missing where a record does not set it), with
    nullable dtypes (Int64, boolean, string). The options are those of
    `frames`. The columns are gathered by the library's reader as arrays,
    without a Python object per row."""
    import pandas

    name = _sources.display_name(path_or_file)
    with _sources.readable_path(path_or_file) as readable:
        columns = _call(_kelvara.frame_columns, readable, name, chunk, startcode, variant, keyframes, channel,
                        _time_text(from_), _time_text(to), tz)
    if not columns:
        return pandas.DataFrame()
    return pandas.DataFrame({column: _pandas_array(kind, values, extra) for column, kind, values, extra in columns},
                            copy=False)


def _pandas_array(kind, values, extra):
    """One gathered column as a pandas array of the dtype that
    DataFrame.convert_dtypes gives the same values."""
    import numpy
    import pandas

    if kind == "integer":
        return pandas.arrays.IntegerArray(values, extra)
    if kind == "boolean":
        return pandas.arrays.BooleanArray(values, extra)
    # The texts once each, and the rows as references to them: a missing row
    # takes the last place, pandas.NA.
    texts = numpy.empty(len(extra) + 1, dtype=object)
    texts[:-1] = extra
    texts[-1] = pandas.NA
    return pandas.arrays.StringArray(texts[values])
