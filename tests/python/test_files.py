"""kelvara.info, kelvara.frames and kelvara.frames_table against the tool."""

import datetime
import io
import os
import subprocess
import sys

import pytest

import kelvara
from conftest import (SAMPLE_OPTIONS, sample, write_clean, write_cut, write_day_early, write_garbage,
                      write_late_start, write_truncated, write_two_channels)


@pytest.mark.parametrize("name", sorted(SAMPLE_OPTIONS))
def test_info_is_the_tools_summary(tool, name):
    options = SAMPLE_OPTIONS[name]
    assert kelvara.info(str(sample(name)), **options) == tool.info(sample(name), **options)


@pytest.mark.parametrize("write", [write_cut, write_truncated, lambda p: write_clean(p, 3)])
def test_info_reports_the_damage_the_tool_reports(tool, tmp_path, write):
    path = write(tmp_path / "damaged.dav")
    summary = kelvara.info(str(path), jump=1.5)
    assert summary == tool.info(path, jump=1.5)


@pytest.mark.parametrize("write, duration, jumps, bad_times", [
    (lambda p: write_clean(p, 3), 24.0, 2, 0),  # the clock goes back to the start twice
    (write_day_early, 8.0, 0, 1),
])
def test_info_spans_the_earliest_to_the_latest_time_and_adds_the_runs(tmp_path, write, duration, jumps, bad_times):
    summary = kelvara.info(str(write(tmp_path / "clock.dav")))
    assert (summary["first_time"], summary["last_time"]) == ("2024-05-10T12:30:45.000", "2024-05-10T12:30:52.960")
    assert summary["span_seconds"] == pytest.approx(7.96)
    assert summary["duration_seconds"] == pytest.approx(duration)
    assert (len(summary["time_jumps"]), len(summary["bad_times"])) == (jumps, bad_times)


def test_a_recording_that_starts_inside_its_second_runs_on_evenly(tmp_path):
    path = str(write_late_start(tmp_path / "late.dav"))
    video = [row for row in kelvara.frames(path) if row["kind"] in ("I", "P")]
    assert [row["time"][-6:] for row in video[:11]] == ["45.%03d" % (600 + 40 * i) for i in range(10)] + ["46.000"]
    summary = kelvara.info(path)
    assert summary["first_time"] == "2024-05-10T12:30:45.600"
    assert summary["duration_seconds"] == pytest.approx(8.0)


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


@pytest.mark.parametrize("channel", [0, 1])
def test_channel_keeps_one_camera_as_the_tool_does(tool, tmp_path, channel):
    path = write_two_channels(tmp_path / "two.dav")
    rows = list(kelvara.frames(path, channel=channel))
    assert rows == tool.frames(path, channel=channel)
    assert len(rows) == 401
    assert {row["channel"] for row in rows if "channel" in row} <= {channel}
    summary = kelvara.info(path, channel=channel)
    assert summary == tool.info(path, channel=channel)
    assert summary["records"] == 401 and not summary["sequence_breaks"]


def test_a_channel_the_recording_lacks_is_refused_naming_its_channels(tmp_path):
    path = write_two_channels(tmp_path / "two.dav")
    for read in (lambda: list(kelvara.frames(path, channel=2)), lambda: kelvara.info(path, channel=2)):
        with pytest.raises(ValueError, match="has no channel 2; it holds channels 0 and 1"):
            read()


def test_two_cameras_are_judged_each_within_its_channel(tool, tmp_path):
    path = write_two_channels(tmp_path / "two.dav")
    summary = kelvara.info(path)
    assert summary == tool.info(path)
    assert [c["channel"] for c in summary["channels"]] == [0, 1]
    assert kelvara.frames_table(path)["channel"].value_counts().to_dict() == {0: 401, 1: 401}


@pytest.mark.parametrize("zone", ["UTC", "+02:00", "-0530"])
def test_tz_converts_the_timestamp_as_the_tool_does(tool, zone):
    rows = list(kelvara.frames(sample("camera.dav"), tz=zone))
    assert rows == tool.frames(sample("camera.dav"), tz=zone)
    utc = list(kelvara.frames(sample("camera.dav")))
    shift = {"UTC": 0, "+02:00": -7200, "-0530": 19800}[zone]
    assert all(r["timestamp"] - u["timestamp"] == shift and r["time"] == u["time"]
               for r, u in zip(rows, utc) if "timestamp" in u)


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


@pytest.mark.parametrize("options", [{"from_": "10/05/2024"}, {"to": "yesterday"}, {"chunk": 0}, {"channel": 256},
                                     {"tz": "Mars/Olympus"}, {"from_": "2024-05-10T12:30:49", "to": "2024-05-10T12:30:47"},
                                     {"from_": "90", "to": "2024-05-10T12:30:47"}])
def test_bad_options_raise_value_error(options):
    with pytest.raises(ValueError):
        list(kelvara.frames(sample("camera.dav"), **options))


@pytest.mark.parametrize("options", [{"from_": "2024-02-30T10:00:00"}, {"tz": "Mars/Olympus"},
                                     {"from_": "2024-05-10T12:30:49", "to": "2024-05-10T12:30:47"},
                                     {"from_": "90", "to": "2024-05-10T12:30:47"}, {"from_": "90"}])
def test_refused_options_say_what_the_tool_says(tool, options):
    with pytest.raises(ValueError) as raised:
        list(kelvara.frames(sample("camera.dav"), **options))
    arguments = [str(sample("camera.dav"))]
    for key, value in options.items():
        arguments += ["--from" if key == "from_" else "--" + key, value]
    done = tool.run("frames", "--no-progress", *arguments)
    assert done.returncode == 2
    # The package names its own options (from_, to, tz) where the tool names --from, --to, --tz.
    said = str(raised.value).replace("from_", "--from").replace("tz:", "--tz:").replace(" to ", " --to ")
    said = said.replace("and to:", "and --to:")
    assert said == done.stderr.strip()


def test_an_avi_file_refuses_a_date_and_time_as_the_tool_does(tool):
    with pytest.raises(ValueError) as raised:
        list(kelvara.frames(sample("camera.avi"), from_="2024-05-10T12:30"))
    done = tool.run("frames", "--no-progress", str(sample("camera.avi")), "--from", "2024-05-10T12:30")
    assert done.returncode == 2 and done.stdout == ""
    assert str(raised.value).replace("from_ and to", "--from and --to") == done.stderr.strip()


_REFUSED = [("chunk", "abc", ValueError), ("chunk", 0, ValueError), ("chunk", "257M", ValueError),
             ("chunk", 1.5, TypeError), ("variant", 5, ValueError)]


# The value of each case goes to the tool as the text that Python prints for it.
@pytest.mark.parametrize("function, option, value, error",
                         [("info", *case) for case in _REFUSED + [("jump", -1, ValueError)]] +
                         [("frames", *case) for case in _REFUSED])
def test_refused_options_raise_in_the_tools_words(tool, function, option, value, error):
    with pytest.raises(error) as raised:
        if function == "info":
            kelvara.info(sample("camera.dav"), **{option: value})
        else:
            list(kelvara.frames(sample("camera.dav"), **{option: value}))
    done = tool.run(function, "--no-progress", str(sample("camera.dav")), "--" + option, str(value))
    assert done.returncode == 2
    # The tool's first line; the package names its option without the dashes.
    assert str(raised.value).replace(option + ":", "--" + option + ":") == done.stderr.splitlines()[0]


@pytest.mark.parametrize("options", [{"jump": 0}, {"chunk": "4K"}])
def test_the_values_the_tool_takes_are_taken(tool, options):
    path = sample("camera.dav")
    assert kelvara.info(path, **options) == tool.info(path, **options)


# Run in a fresh interpreter, so that the peak resident set (VmHWM) is that of
# reading the file and not of whatever the test process did before.
_PEAK_PROBE = """
import sys, kelvara

def peak_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])

before = peak_kib()
count = sum(1 for _ in kelvara.frames(sys.argv[1]))
print(count, before, peak_kib())
"""


def test_frames_stay_in_constant_memory_on_a_large_file(tmp_path):
    # About 100 MB and 240000 frames. The tool maps and feeds its input in
    # windows, so the peak resident set of the whole process, the file's
    # mapped pages included, stays bounded by far less than the file.
    if not os.path.exists("/proc/self/status"):
        pytest.skip("no /proc/self/status")
    path = write_clean(tmp_path / "large.dav", repeats=600)
    done = subprocess.run([sys.executable, "-c", _PEAK_PROBE, str(path)], capture_output=True, text=True,
                          env=dict(os.environ))
    assert done.returncode == 0, done.stderr
    count, before, peak = map(int, done.stdout.split())
    assert count == 401 * 600
    assert peak - before < 32 * 1024, "the peak resident set grew by %d KiB" % (peak - before)
    assert peak < 64 * 1024, "the peak resident set reached %d KiB" % peak


def test_frames_keep_every_intact_frame_of_a_damaged_recording(tool, tmp_path):
    """Zeros inserted between two frames and a head's bytes flipped: every
    frame whose bytes are intact comes out kept, with its own bytes, as the
    tool's rows say; the damaged head is the one record dropped."""
    data = sample("camera.dav").read_bytes()
    rows = list(kelvara.frames(sample("camera.dav")))
    inserted_at, flipped = rows[60]["offset"], rows[120]
    damaged = bytearray(data[:inserted_at] + bytes(4096) + data[inserted_at:])
    flipped_at = flipped["offset"] + 4096
    damaged[flipped_at + 9] ^= 0x5A
    path = tmp_path / "damaged.dav"
    path.write_bytes(bytes(damaged))

    got = list(kelvara.frames(path, chunk=4096))
    assert got == tool.frames(path)
    kept = [row for row in got if not row["dropped"]]
    assert len(kept) == len(rows) - 1
    for row in kept:
        moved_back = row["offset"] - (4096 if row["offset"] >= inserted_at else 0)
        assert damaged[row["offset"]:row["offset"] + row["frame_len"]] == data[moved_back:moved_back + row["frame_len"]]
    assert [row["reason"] for row in got if row["dropped"]] == ["checksum"]
    table = kelvara.frames_table(path)
    assert int(table["dropped"].sum()) == 1
