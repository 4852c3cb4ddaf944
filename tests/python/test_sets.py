"""Several recordings read as one (join=True) and the input's SHA-256
(hash=True), through the package and its Dask scan, as the tool gives them."""

import hashlib
import json
import warnings

import pytest

import kelvara
from conftest import sample, write_garbage

KEY_FRAME = 0xFD


def frames_of_sample():
    """The DHAV sample's frames, each whole (head to tail)."""
    data = sample("camera.dav").read_bytes()
    at, frames = data.find(b"DHAV"), []
    while at != -1:
        length = int.from_bytes(data[at + 12:at + 16], "little")
        frames.append(data[at:at + length])
        at = data.find(b"DHAV", at + length)
    return frames


def write_part(path, first_key, end_key):
    """The sample's frames from key frame `first_key` up to `end_key`."""
    keys, kept = -1, []
    for frame in frames_of_sample():
        keys += frame[4] == KEY_FRAME
        if first_key <= max(keys, 0) < end_key:
            kept.append(frame)
    path.write_bytes(b"".join(kept))
    return path


@pytest.fixture
def parts(tmp_path):
    """The sample cut into hourly-style parts, named out of their order, and
    two files that overlap by a key frame's second."""
    return {
        "late": write_part(tmp_path / "a-late.dav", 4, 99),
        "early": write_part(tmp_path / "b-early.dav", 0, 4),
        "overlap": write_part(tmp_path / "c-overlap.dav", 3, 5),
    }


def sha256(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def test_joined_summary_is_the_tools_and_the_whole_recordings(tool, parts):
    paths = [parts["late"], parts["overlap"], parts["early"]]
    joined = kelvara.info(paths, join=True, hash=True)
    done = tool.run("info", "--json", "--join", "--hash", "--no-progress", *map(str, paths))
    assert done.returncode == 0, done.stderr
    assert joined == json.loads(done.stdout)
    whole = kelvara.info(sample("camera.dav"))
    for key in ("records", "records_by_kind", "duration_seconds", "first_time", "last_time", "sequence_breaks"):
        assert joined[key] == whole[key], key
    assert [f["file"] for f in joined["files"]] == [str(parts[k]) for k in ("early", "overlap", "late")]
    assert [f["sha256"] for f in joined["files"]] == [sha256(parts[k]) for k in ("early", "overlap", "late")]
    assert joined["files"][1]["duplicates"] == 50  # the overlap's frames are the early part's and the late's
    assert joined["files"][2]["duplicates"] == 50


def test_joined_frames_are_the_whole_recordings_in_order_naming_their_file(parts):
    rows = list(kelvara.frames([parts["late"], parts["early"]], join=True))
    whole = list(kelvara.frames(sample("camera.dav")))
    assert [r["index"] for r in rows] == list(range(401))
    strip = ("index", "file", "offset")  # offsets are within each file
    assert [{k: v for k, v in r.items() if k not in strip} for r in rows] == [
        {k: v for k, v in r.items() if k not in strip} for r in whole]
    assert [r["file"] for r in rows] == [str(parts["early"])] * 201 + [str(parts["late"])] * 200


def test_an_input_that_is_no_recording_is_left_out_with_a_warning(tmp_path, parts):
    junk = write_garbage(tmp_path / "junk.dav")
    with pytest.warns(kelvara.LeftOutWarning, match="junk.dav: no stream recognised; left out of the join"):
        rows = list(kelvara.frames([parts["early"], junk, parts["late"]], join=True))
    assert len(rows) == 401
    with pytest.warns(kelvara.LeftOutWarning, match="junk.dav"):
        assert kelvara.info([junk, parts["early"]], join=True)["records"] == 201


def test_hash_gives_the_inputs_sha256_as_the_tool_does(tool):
    path = sample("camera.avi")
    summary = kelvara.info(path, hash=True)
    assert summary["sha256"] == sha256(path)
    done = tool.run("info", "--json", "--hash", "--no-progress", str(path))
    assert summary == json.loads(done.stdout)
    with open(path, "rb") as stream:  # a file object is read through a pipe, every byte hashed once
        assert kelvara.info(stream, hash=True)["sha256"] == sha256(path)
    assert "sha256" not in kelvara.info(path)


def test_dask_scan_gives_hashes_on_request_and_a_joined_set_as_one_row(parts):
    kelvara_dask = pytest.importorskip("kelvara.dask")
    paths = [parts["late"], parts["early"]]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        hashed = kelvara_dask.scan(paths, hash=True).compute(scheduler="sync")
        plain = kelvara_dask.scan(paths).compute(scheduler="sync")
        joined = kelvara_dask.scan(paths, join=True).compute(scheduler="sync")
    assert list(hashed["sha256"]) == [sha256(p) for p in paths]
    assert plain["sha256"].isna().all()
    assert len(joined) == 1
    assert joined["path"].iloc[0] == "%s + %s" % (parts["early"], parts["late"])
    assert joined["frames"].iloc[0] == 401
