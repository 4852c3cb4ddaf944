"""kelvara.dask.carve: an image's ranges scanned on a cluster's workers and
joined on the client give the folder and manifest of `kelvara carve`."""

import json
import random

import pytest

distributed = pytest.importorskip("distributed")

import kelvara.dask
from conftest import SAMPLES


@pytest.fixture(scope="module")
def image(tmp_path_factory):
    """The samples among random bytes and zeros, the DHAV one cut in two
    blocks laid out of order, each behind a sector of zeros: the frame cut by
    the first block's end is put back together."""
    noise = random.Random(5)
    dhav = (SAMPLES / "camera.dav").read_bytes()
    cut = len(dhav) // 2 // 512 * 512
    # Blocks begin on sectors, as a recorder writes them.
    rest = dhav[cut:] + bytes(-len(dhav[cut:]) % 512)
    parts = [noise.randbytes(300 * 1024), bytes(512), rest, bytes(512), dhav[:cut], bytes(4096),
             (SAMPLES / "camera-jfav.dav").read_bytes(), noise.randbytes(70000),
             (SAMPLES / "camera.avi").read_bytes(), noise.randbytes(50000)]
    path = tmp_path_factory.mktemp("image") / "disk.img"
    path.write_bytes(b"".join(parts))
    return path


def _manifest(folder):
    return json.loads((folder / "manifest.json").read_text())


def _carved_files(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir()}


@pytest.mark.parametrize("range_bytes", [64 * 1024, 200 * 1024 + 512, None])
def test_a_carve_on_the_workers_writes_what_the_tool_writes(cluster, tool, image, tmp_path, range_bytes):
    by_tool = tmp_path / "tool"
    done = tool.run("carve", str(image), "-o", str(by_tool), "--no-progress")
    assert done.returncode == 0, done.stderr

    on_workers = tmp_path / "dask"
    totals = kelvara.dask.carve(image, cluster, output=on_workers, range_bytes=range_bytes)
    manifest = _manifest(on_workers)
    assert manifest == _manifest(by_tool)
    assert _carved_files(on_workers) == _carved_files(by_tool)
    assert totals["recordings"] == 2 and totals["avi_files"] == 1 and totals["restored"] == 1
    assert done.stdout.startswith("%d recordings (%d frames, %d put together" %
                                  (totals["recordings"], totals["frames"], totals["restored"]))


def test_a_carve_without_a_cluster_runs_on_dask_s_own_threads(tool, image, tmp_path):
    done = tool.run("carve", str(image), "-o", str(tmp_path / "tool"), "--no-progress")
    assert done.returncode == 0, done.stderr
    kelvara.dask.carve(image, output=tmp_path / "threads", range_bytes=64 * 1024)
    assert _manifest(tmp_path / "threads") == _manifest(tmp_path / "tool")


def test_a_carve_refuses_a_folder_that_holds_something_and_an_image_it_cannot_open(cluster, image, tmp_path):
    busy = tmp_path / "busy"
    busy.mkdir()
    (busy / "notes.txt").write_text("the examiner's notes")
    with pytest.raises(FileExistsError, match="not empty"):
        kelvara.dask.carve(image, cluster, output=busy)
    assert [p.name for p in busy.iterdir()] == ["notes.txt"]
    totals = kelvara.dask.carve(image, cluster, output=busy, force=True, image_digest=False)
    assert totals["recordings"] == 2
    assert _manifest(busy)["images"][0]["sha256"] is None
    assert (busy / "notes.txt").read_text() == "the examiner's notes"

    with pytest.raises(OSError, match="cannot open"):
        kelvara.dask.carve(tmp_path / "no-such-image", cluster, output=tmp_path / "none")
    assert not (tmp_path / "none").exists()


def test_the_join_reads_each_range_s_findings_from_its_file_and_removes_it(image, tmp_path):
    """The client keeps the ranges' findings in files, not in memory: the join
    reads each file when it takes the range and removes it; a file that holds
    no range's findings is refused."""
    from kelvara import _kelvara

    def spilled(folder, output):
        folder.mkdir()
        paths = []
        for i, (begin, end) in enumerate(_kelvara.carve_plan(str(image), str(output), 1, 64 * 1024, False)):
            path = folder / ("%d.findings" % i)
            path.write_bytes(_kelvara.carve_scan_range(str(image), begin, end))
            paths.append(str(path))
        return paths

    paths = spilled(tmp_path / "spill", tmp_path / "out")
    assert len(paths) > 2
    totals = _kelvara.carve_write(str(image), paths, str(tmp_path / "out"), False)
    assert totals["recordings"] == 2 and totals["avi_files"] == 1
    assert list((tmp_path / "spill").iterdir()) == []

    paths = spilled(tmp_path / "spoiled", tmp_path / "out2")
    with open(paths[1], "r+b") as spoiled:
        spoiled.write(b"\xff" * 16)
    with pytest.raises(ValueError, match="range 1"):
        _kelvara.carve_write(str(image), paths, str(tmp_path / "out2"), False)
