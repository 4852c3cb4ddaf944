"""Scans many recordings on a Dask cluster: one row per recording, or one row
per integrity finding, computed on the workers in parallel. Only the paths
travel to the workers; each worker reads its files where it stands, so on a
real cluster the workers need this package and the files on shared storage
under the same paths."""

import math
import os
import shutil

import dask
import dask.dataframe as dd
import pandas

from . import _errors, _files

# The summary's findings, and the name of one finding of each: lists of
# dropped runs, sequence breaks, time jumps and bad times (the last three
# judged within a channel), and the frame the input ends inside (one or none).
FINDING_KINDS = {
    "dropped_frames": "dropped",
    "sequence_breaks": "sequence_break",
    "time_jumps": "time_jump",
    "bad_times": "bad_time",
    "incomplete_tail": "incomplete_tail",
}

# The scan's column that counts the findings of each kind. A recording's
# `dropped` counts its dropped records, so the runs of them have their own.
FINDING_COUNT_COLUMNS = {
    "dropped_frames": "dropped_runs",
    "sequence_breaks": "sequence_break",
    "time_jumps": "time_jump",
    "bad_times": "bad_time",
    "incomplete_tail": "incomplete_tail",
}

# How the summary names a recording whose times are offsets from its start
# (AVI) rather than the recorder's calendar clock.
_OFFSET_TIME_BASE = "offset from start"

# Why the tool says a record was dropped, and the scan's column for each.
DROP_REASONS = ("checksum", "sequence-break", "bad-tail", "too-large", "unknown")


def _reason_column(reason):
    return "dropped_" + reason.replace("-", "_")


def _findings_of(summary, key):
    found = summary.get(key)
    if found is None:
        return []
    return found if isinstance(found, list) else [found]

_RECORDING_COLUMNS = {
    "path": "object",
    "format": "object",
    "stream_type": "Int64",
    "bytes": "Int64",
    "frames": "Int64",
    "dropped": "Int64",
    **{_reason_column(reason): "Int64" for reason in DROP_REASONS},
    "channels": "Int64",
    "duration": "float64",
    # pandas.Timestamp for the recorder's clock, pandas.Timedelta for an
    # offset from the start.
    "first_time": "object",
    "last_time": "object",
    **{column: "Int64" for column in FINDING_COUNT_COLUMNS.values()},
    # The input's SHA-256, with hash=True.
    "sha256": "object",
    "error": "object",
}

_FINDING_COLUMNS = {
    "path": "object",
    "kind": "object",
    "channel": "Int64",
    "index": "Int64",
    "last_index": "Int64",
    "count": "Int64",
    "start": "object",
    "end": "object",
    "seconds": "float64",
    "offset": "Int64",
    "bytes": "Int64",
    "reasons": "object",
}


def _empty(columns):
    return pandas.DataFrame({name: pandas.Series(dtype=dtype) for name, dtype in columns.items()})


def _table(rows, columns):
    table = pandas.DataFrame.from_records(rows, columns=list(columns)) if rows else _empty(columns)
    return table.astype(columns)


def _summary(path, options):
    """The file's summary (a joined set's, for a list of paths), or the
    message that says why it could not be read."""
    try:
        return _files.info(path, **options), None
    except (OSError, _errors.FormatError) as error:
        return None, str(error)


def _sources(paths, options):
    """What one row stands for: each path, or with join the whole set."""
    return [paths] if options.get("join") else paths


def _row_name(source, summary):
    return summary["file"] if isinstance(source, list) and summary is not None else str(source)


def _time(summary, text):
    """A recording time of the summary: a point on the recorder's clock, or a
    span since the start for a recording that counts offsets."""
    if not text:
        return pandas.NaT
    if summary["time_base"] == _OFFSET_TIME_BASE:
        return pandas.Timedelta(text)
    return pandas.Timestamp(text)


def _recording_row(path, summary, error):
    row = {"path": path, "error": error}
    if summary is not None:
        row.update(
            format=summary["stream_type_name"],
            stream_type=summary["stream_type"],
            bytes=summary["bytes_read"],
            frames=summary["records"],
            dropped=summary["dropped"],
            channels=len(summary["channels"]),
            duration=summary["duration_seconds"],
            first_time=_time(summary, summary["first_time"]),
            last_time=_time(summary, summary["last_time"]),
        )
        for key, column in FINDING_COUNT_COLUMNS.items():
            row[column] = len(_findings_of(summary, key))
        reasons = summary["dropped_by_reason"]
        for reason in DROP_REASONS:
            row[_reason_column(reason)] = reasons.get(reason, 0)
        row["sha256"] = summary.get("sha256")
    return row


def _finding_rows(path, summary):
    for key, kind in FINDING_KINDS.items():
        for finding in _findings_of(summary, key):
            first = finding.get("first_index", finding.get("index"))
            reasons = finding.get("reasons")
            yield {
                "path": path,
                "kind": kind,
                "channel": finding.get("channel"),
                "index": first,
                "last_index": finding.get("last_index", first),
                "count": finding.get("count", 1),
                "start": _text(_first_of(finding, "time_before", "from", "stated_time")),
                "end": _text(_first_of(finding, "time_after", "to", "time")),
                "seconds": finding.get("seconds", math.nan),
                "offset": finding.get("offset"),
                "bytes": finding.get("bytes"),
                "reasons": ", ".join("%s=%d" % item for item in reasons.items()) if reasons else None,
            }


def _first_of(finding, *keys):
    return next((finding[key] for key in keys if key in finding), None)


def _text(value):
    return None if value is None else str(value)


def _recordings_part(paths, options):
    rows = []
    for source in _sources(paths, options):
        summary, error = _summary(source, options)
        rows.append(_recording_row(_row_name(source, summary), summary, error))
    return _table(rows, _RECORDING_COLUMNS)


def _findings_part(paths, options):
    rows = []
    for source in _sources(paths, options):
        summary, _ = _summary(source, options)
        if summary is not None:
            rows.extend(_finding_rows(_row_name(source, summary), summary))
    return _table(rows, _FINDING_COLUMNS)


def _parts(paths, files_per_task, join=False):
    paths = [os.fsdecode(os.fspath(path)) for path in paths]
    if join:
        # A joined set is read as one recording, in one task.
        return [paths] if paths else []
    if files_per_task is None:
        # One file a task, up to about a thousand tasks.
        files_per_task = max(1, math.ceil(len(paths) / 1000))
    return [paths[at:at + files_per_task] for at in range(0, len(paths), files_per_task)]


def _frame(part, columns, paths, client, files_per_task, options):
    parts = _parts(paths, files_per_task, bool(options.get("join")))
    if not parts:
        return dd.from_pandas(_empty(columns), npartitions=1)
    # Not pure: a file may have changed since an earlier scan of the same paths.
    delayed = [dask.delayed(part, pure=False)(chunk, options) for chunk in parts]
    frame = dd.from_delayed(delayed, meta=_empty(columns), verify_meta=False)
    return client.persist(frame) if client is not None else frame


def scan(paths, client=None, *, files_per_task=None, **options):
    """A Dask DataFrame with one row per recording: path, format, stream_type,
    bytes, frames (records), dropped (records), the dropped records by reason
    (dropped_checksum, dropped_sequence_break, dropped_bad_tail,
    dropped_too_large, dropped_unknown), channels (the cameras a DHAV or JFAV
    file holds), duration (the tool's duration_seconds), first_time and
    last_time (pandas.Timestamp on the recorder's clock; for AVI, whose times
    count from the start, pandas.Timedelta since the start), the number of
    findings of each kind (dropped_runs, sequence_break, time_jump, bad_time,
    incomplete_tail 0 or 1), sha256 (the input's SHA-256, computed as it is
    read, with hash=True; else missing), and error (why a file could not be
    read, else missing). With join=True the paths are one recording read as
    `kelvara info --join` reads them, in one row (its path the set's name).

    With a distributed.Client the work starts on its cluster at once
    (persisted); without one the frame is computed by whatever scheduler is
    in force when .compute() is called. `options` are those of kelvara.info().
    """
    return _frame(_recordings_part, _RECORDING_COLUMNS, paths, client, files_per_task, options)


def findings(paths, client=None, *, files_per_task=None, **options):
    """A Dask DataFrame with one row per integrity finding: path, kind
    (dropped, sequence_break, time_jump, bad_time, incomplete_tail), channel
    (of a sequence break, time jump or bad time, judged within it), index and
    last_index (record numbers), count, start and end (recording times around
    the finding, the sequence numbers of a break, or a bad time's stated time
    and the time it was given), seconds (the size of a time
    jump), offset (of a dropped run's first head or of the incomplete frame),
    bytes (of the incomplete frame that are there) and reasons (of a dropped
    run, as "checksum=2, bad-tail=1").
    Files that cannot be read give no rows; scan() names them."""
    return _frame(_findings_part, _FINDING_COLUMNS, paths, client, files_per_task, options)


def _carve_scan(image, begin, end):
    """On a worker: what the scan of [begin, end) of the image finds."""
    from . import _kelvara

    return _kelvara.carve_scan_range(image, begin, end)


def carve(image, client=None, *, output, ranges=None, range_bytes=None, force=False, image_digest=True):
    """Recovers every recording from a disk image (a file or a block device)
    as `kelvara carve IMAGE -o OUTPUT` does, with the image's ranges scanned
    on a Dask cluster's workers: only the path and the ranges' offsets travel,
    each worker opens the image where it stands (on a real cluster, the same
    path on shared storage, read-only) and sends back what its range holds
    as compact bytes; the client joins them into recordings and writes them
    with manifest.json and manifest.csv into `output`, the same as the tool.

    `ranges` is the number of ranges wanted (by default four for each thread
    of the cluster's workers), each 16 to 64 MiB long; `range_bytes` sets
    their length instead. A folder that holds something is refused
    (FileExistsError) unless `force`; `image_digest=False` leaves the image's
    SHA-256 out of the manifest, as --no-image-digest does. Returns the
    totals: recordings, frames, restored (frames put together across blocks),
    avi_files and findings; no recordings and no AVI files mean the image
    held none."""
    from . import _kelvara

    image = os.fsdecode(os.fspath(image))
    output = os.fsdecode(os.fspath(output))
    if ranges is None:
        threads = sum(client.nthreads().values()) if client is not None else os.cpu_count() or 1
        ranges = 4 * max(1, threads)
    plan = _kelvara.carve_plan(image, output, int(ranges), int(range_bytes or 0), bool(force))
    # Not pure: the image may have changed since an earlier carve of it.
    tasks = [dask.delayed(_carve_scan, pure=False)(image, begin, end) for begin, end in plan]
    # Each range's findings go to a file in the output folder as they arrive,
    # so that the client holds no more than a few ranges' at a time whatever
    # the image's size; the join reads them back one at a time.
    spill = os.path.join(output, ".kelvara-carve-ranges")
    os.makedirs(spill, exist_ok=True)
    paths = [os.path.join(spill, "%08d.findings" % i) for i in range(len(tasks))]
    try:
        if client is not None:
            from distributed import as_completed

            futures = client.compute(tasks)
            place = {future.key: i for i, future in enumerate(futures)}
            for future, found in as_completed(futures, with_results=True):
                _write_findings(paths[place[future.key]], found)
                future.release()
        else:
            batch = max(1, os.cpu_count() or 1)
            for first in range(0, len(tasks), batch):
                for i, found in enumerate(dask.compute(*tasks[first : first + batch]), first):
                    _write_findings(paths[i], found)
        return _kelvara.carve_write(image, paths, output, bool(image_digest))
    finally:
        shutil.rmtree(spill, ignore_errors=True)


def _write_findings(path, found):
    with open(path, "wb") as out:
        out.write(found)
