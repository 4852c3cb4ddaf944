"""kelvara.info, kelvara.frames and kelvara.frames_table against the tool."""

import datetime
import io
import os

import pytest

import kelvara
from conftest import (SAMPLE_OPTIONS, sample, write_clean, write_cut, write_garbage, write_truncated)


@pytest.mark.parametrize("name", sorted(SAMPLE_OPTIONS))
def test_info_is_the_tools_summary(tool, name):
    options = SAMPLE_OPTIONS[name]
    assert kelvara.info(str(sample(name)), **options) == tool.info(sample(name), **options)


@pytest.mark.parametrize("write", [write_cut, write_truncated, lambda p: write_clean(p, 3)])
def test_info_reports_the_damage_the_tool_reports(tool, tmp_path, write):
    path = write(tmp_path / "damaged.dav")
    summary = kelvara.info(str(path), jump=1.5)
    assert summary == tool.info(path, jump=1.5)


def test_info_finds_the_hole_in_a_cut_recording(tmp_path):
    summary = kelvara.info(write_cut(tmp_path / "cut.dav"))
    assert summary["dropped"] > 0 and summary["dropped_frames"] and summary["sequence_breaks"]


@pytest.mark.parametrize("name", sorted(SAMPLE_OPTIONS))
@pytest.mark.parametrize("chunk", [1, 4096])
def test_frames_are_the_tools_rows(tool, name, chunk):
    options = dict(SAMPLE_OPTIONS[name], chunk=chunk)
    assert list(kelvara.frames(sample(name), **options)) == tool.frames(sample(name), **options)


@pytest.mark.parametrize("options", [
    {"startcode": True},
    {"keyframes": True},
    {"from_": "2024-05-10T12:30:47", "to": "2024-05-10T12:30:49"},
    {"from_": "2024-05-10T12:30:50.500"},
    {"to": "2024-05-10T12:30:46"},
])
def test_frames_take_the_tools_options(tool, options):
    name = "startcode-v0.bin" if options.get("startcode") else "camera.dav"
    rows = list(kelvara.frames(sample(name), **options))
    assert rows == tool.frames(sample(name), **options)
    assert rows


def test_frames_take_naive_datetimes_as_recording_times(tool):
    rows = list(kelvara.frames(sample("camera.dav"), from_=datetime.datetime(2024, 5, 10, 12, 30, 47),
                               to=datetime.datetime(2024, 5, 10, 12, 30, 48, 500000)))
    assert rows == tool.frames(sample("camera.dav"), from_="2024-05-10T12:30:47", to="2024-05-10T12:30:48.500")


def test_frames_of_an_open_file_are_those_of_its_path(tool):
    with open(sample("camera-jfav.dav"), "rb") as file:
        assert list(kelvara.frames(file)) == tool.frames(sample("camera-jfav.dav"))
    stream = io.BytesIO(sample("camera.avi").read_bytes())
    assert list(kelvara.frames(stream)) == tool.frames(sample("camera.avi"))


def test_a_file_object_that_fails_to_read_raises_its_error():
    class Failing(io.RawIOBase):
        def __init__(self):
            self.left = sample("camera.dav").read_bytes()[:100000]

        def read(self, size=-1):
            if not self.left:
                raise OSError("the disk went away")
            data, self.left = self.left[:size], self.left[size:]
            return data

    with pytest.raises(OSError, match="the disk went away"):
        kelvara.info(Failing())
    with pytest.raises(OSError, match="the disk went away"):
        list(kelvara.frames(Failing()))


def test_frames_can_be_left_early_and_read_again():
    first = next(iter(kelvara.frames(sample("camera.dav"))))
    iterator = kelvara.frames(io.BytesIO(sample("camera.dav").read_bytes()))
    assert next(iterator) == first
    iterator.close()
    assert next(iter(kelvara.frames(sample("camera.dav")))) == first


def test_frames_table_has_a_column_per_field_the_format_sets(tool):
    table = kelvara.frames_table(sample("camera.dav"))
    rows = tool.frames(sample("camera.dav"))
    assert len(table) == len(rows)
    assert set(table.columns) == set().union(*rows)
    assert "scan_mode" not in table.columns  # DHAV records leave it unset
    audio = table[table["kind"] == "audio"]
    assert (audio["sample_rate"] == 8000).all() and audio["width"].isna().all()
    assert table["index"].tolist() == list(range(len(rows)))


def _message(tool, path):
    done = tool.run("info", "--no-progress", str(path))
    assert done.returncode == 1
    return done.stderr.strip()


@pytest.mark.parametrize("make, error", [
    (lambda d: d / "missing.dav", FileNotFoundError),
    (lambda d: d, IsADirectoryError),
    (lambda d: write_garbage(d / "garbage.bin"), kelvara.FormatError),
    (lambda d: (d / "empty.dav").write_bytes(b"") and d / "empty.dav" or d / "empty.dav", kelvara.FormatError),
])
def test_bad_input_raises_with_the_tools_message(tool, tmp_path, make, error):
    path = make(tmp_path)
    with pytest.raises(error) as raised:
        kelvara.info(str(path))
    assert str(raised.value) == _message(tool, path)
    with pytest.raises(error) as raised:
        list(kelvara.frames(str(path)))
    assert str(raised.value) == _message(tool, path)


def test_unreadable_file_raises_permission_error(tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root reads every file")
    path = write_clean(tmp_path / "locked.dav")
    path.chmod(0)
    with pytest.raises(PermissionError):
        kelvara.info(path)


@pytest.mark.parametrize("options", [{"from_": "10/05/2024"}, {"to": "yesterday"}, {"chunk": 0}])
def test_bad_options_raise_value_error(options):
    with pytest.raises(ValueError):
        list(kelvara.frames(sample("camera.dav"), **options))


def _anonymous_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    pytest.skip("no RssAnon in /proc/self/status")


def test_frames_stay_in_constant_memory_on_a_large_file(tmp_path):
    # About 100 MB and 240000 frames. The file itself is mapped and its pages
    # belong to the page cache; what must not grow is the process's own memory.
    path = write_clean(tmp_path / "large.dav", repeats=600)
    before = _anonymous_kib()
    highest = before
    count = 0
    for count, _ in enumerate(kelvara.frames(path), 1):
        if count % 5000 == 0:
            highest = max(highest, _anonymous_kib())
    assert count == 401 * 600
    assert highest - before < 32 * 1024, "resident anonymous memory grew by %d KiB" % (highest - before)
