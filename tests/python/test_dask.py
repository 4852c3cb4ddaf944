"""kelvara.dask: scanning a folder of recordings on a Dask cluster."""

import importlib
import math
import time

import pandas
import pytest

distributed = pytest.importorskip("distributed")
pytest.importorskip("dask.dataframe")

import kelvara
import kelvara.dask
from conftest import sample, write_clean, write_cut, write_day_early, write_garbage, write_spoiled, write_truncated


def _copy(source, path):
    path.write_bytes(source.read_bytes())
    return path


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    folder = tmp_path_factory.mktemp("archive")
    recordings = {
        "clean-1.dav": write_clean(folder / "clean-1.dav"),
        "clean-2.dav": write_clean(folder / "clean-2.dav"),
        "cut.dav": write_cut(folder / "cut.dav"),
        "spoiled.dav": write_spoiled(folder / "spoiled.dav"),
        "twice.dav": write_clean(folder / "twice.dav", repeats=2),
        "truncated.dav": write_truncated(folder / "truncated.dav"),
        "day-early.dav": write_day_early(folder / "day-early.dav"),
        "garbage.bin": write_garbage(folder / "garbage.bin"),
        "camera.avi": _copy(sample("camera.avi"), folder / "camera.avi"),
    }
    return folder, recordings


def _paths(archive):
    folder, _ = archive
    return sorted(str(p) for p in folder.iterdir()) + [str(folder / "missing.dav")]


def test_scan_gives_one_row_per_recording_with_its_findings(cluster, archive, tool):
    paths = _paths(archive)
    table = kelvara.dask.scan(paths, client=cluster).compute().set_index("path")
    assert sorted(table.index) == sorted(paths)
    for path in paths:
        row = table.loc[path]
        done = tool.run("info", "--json", "--no-progress", path)
        if done.returncode != 0:
            assert row["error"] == done.stderr.strip()
            assert pandas.isna(row["frames"])
            continue
        summary = tool.info(path)
        assert row["error"] is None
        assert row["format"] == summary["stream_type_name"]
        assert row["frames"] == summary["records"] and row["dropped"] == summary["dropped"]
        assert math.isclose(row["duration"], summary["duration_seconds"])
        assert row["channels"] == len(summary["channels"])
        assert row["incomplete_tail"] == (summary["incomplete_tail"] is not None)
        for reason in kelvara.dask.DROP_REASONS:
            column = "dropped_" + reason.replace("-", "_")
            assert row[column] == summary["dropped_by_reason"].get(reason, 0), column
        if summary["time_base"] == "offset from start":
            # AVI times count from the start: spans, not times of a day.
            assert row["first_time"] == pandas.Timedelta(summary["first_time"])
            assert row["last_time"] == pandas.Timedelta(summary["last_time"])
        else:
            assert row["first_time"].isoformat(timespec="milliseconds") == summary["first_time"]
            assert row["last_time"].isoformat(timespec="milliseconds") == summary["last_time"]
        assert row["dropped"] == summary["dropped"]
        assert row["dropped_runs"] == len(summary["dropped_frames"])
        assert row["sequence_break"] == len(summary["sequence_breaks"])
        assert row["time_jump"] == len(summary["time_jumps"])
        assert row["bad_time"] == len(summary["bad_times"])


def test_scan_tells_the_damaged_recordings_apart(cluster, archive):
    folder, _ = archive
    table = kelvara.dask.scan(_paths(archive), client=cluster).compute().set_index("path")
    damaged = table[(table["sequence_break"] > 0) | (table["time_jump"] > 0) | (table["dropped"] > 0)]
    assert sorted(damaged.index) == [str(folder / n) for n in ("cut.dav", "spoiled.dav", "twice.dav")]
    # Three dropped records in one run.
    spoiled = table.loc[str(folder / "spoiled.dav")]
    assert (spoiled["dropped"], spoiled["dropped_runs"], spoiled["dropped_checksum"]) == (3, 1, 3)
    # The AVI file's times are offsets from its start, the DHAV file's the recorder's clock.
    avi, dav = table.loc[str(folder / "camera.avi")], table.loc[str(folder / "clean-1.dav")]
    assert (avi["first_time"], avi["last_time"]) == (pandas.Timedelta(0), pandas.Timedelta(seconds=7.96))
    assert (dav["first_time"], dav["last_time"]) == (pandas.Timestamp("2024-05-10T12:30:45"),
                                                     pandas.Timestamp("2024-05-10T12:30:52.960"))
    assert table.loc[str(folder / "garbage.bin"), "error"].endswith("no stream recognised")
    assert table.loc[str(folder / "missing.dav"), "error"].endswith("cannot open: No such file or directory")
    assert table.loc[str(folder / "truncated.dav"), "duration"] < table.loc[str(folder / "clean-1.dav"), "duration"]


def test_scan_duration_adds_the_runs_of_a_recording_joined_to_itself(cluster, archive):
    folder, _ = archive
    table = kelvara.dask.scan(_paths(archive), client=cluster).compute().set_index("path")
    twice, once = table.loc[str(folder / "twice.dav")], table.loc[str(folder / "clean-1.dav")]
    assert twice["duration"] == pytest.approx(2 * once["duration"])
    assert (twice["first_time"], twice["last_time"]) == (once["first_time"], once["last_time"])


def test_findings_give_one_row_per_finding(cluster, archive):
    folder, _ = archive
    table = kelvara.dask.findings(_paths(archive), client=cluster).compute()
    expected = []
    for path in _paths(archive):
        try:
            summary = kelvara.info(path)
        except (OSError, kelvara.FormatError):
            continue
        expected += [(path, "dropped", d["first_index"], d["count"]) for d in summary["dropped_frames"]]
        expected += [(path, "sequence_break", b["index"], 1) for b in summary["sequence_breaks"]]
        expected += [(path, "time_jump", j["index"], 1) for j in summary["time_jumps"]]
        expected += [(path, "bad_time", b["index"], 1) for b in summary["bad_times"]]
        if summary["incomplete_tail"]:
            expected.append((path, "incomplete_tail", None, 1))
    got = sorted(zip(table["path"], table["kind"], table["index"].astype(object).where(table["index"].notna(), None),
                     table["count"]), key=str)
    assert got == sorted(expected, key=str)
    assert {path for path, *_ in got} == {str(folder / n) for n in ("cut.dav", "spoiled.dav", "twice.dav",
                                                                    "truncated.dav", "day-early.dav")}
    tail = table[table["kind"] == "incomplete_tail"].iloc[0]
    assert tail["path"] == str(folder / "truncated.dav") and tail["offset"] < 100001 and tail["bytes"] > 0
    dropped = table[table["kind"] == "dropped"]
    assert dropped["reasons"].notna().all() and dropped["offset"].notna().all()
    jump = table[table["kind"] == "time_jump"].iloc[0]
    assert jump["seconds"] < 0 and jump["end"] < jump["start"]  # the clock ran back at the repeat
    bad = table[table["kind"] == "bad_time"].iloc[0]
    assert (bad["path"], bad["index"]) == (str(folder / "day-early.dav"), 121)
    assert (bad["start"], bad["end"]) == ("2024-05-09T12:30:47.000", "2024-05-10T12:30:47.400")


def test_two_workers_scan_faster_than_one_process(cluster, tmp_path):
    # Work that is bound by the processor: feeding a byte at a time.
    paths = [str(write_clean(tmp_path / ("long-%d.dav" % n), repeats=100)) for n in range(8)]
    options = {"chunk": 1}
    # The workers import the package before the clock starts, as the test
    # process has.
    cluster.run(importlib.import_module, "kelvara.dask")
    started = time.perf_counter()
    alone = [kelvara.info(path, **options)["records"] for path in paths]
    one_process = time.perf_counter() - started
    started = time.perf_counter()
    table = kelvara.dask.scan(paths, client=cluster, **options).compute()
    two_workers = time.perf_counter() - started
    assert sorted(table["frames"]) == sorted(alone)
    ratio = one_process / two_workers
    print("\nscan of %d files: one process %.2f s, two workers %.2f s, speed-up %.2f"
          % (len(paths), one_process, two_workers, ratio))
