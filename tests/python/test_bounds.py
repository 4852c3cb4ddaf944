"""The package's readings on inputs made to push memory: info, frames and
frames_table each run in a child interpreter that reports its own peak
resident memory (VmHWM, which counts that process alone)."""

import os
import struct
import subprocess
import sys

import pytest

MIB = 1024 * 1024

CHILD = r"""
import sys
import kelvara
what, path = sys.argv[1], sys.argv[2]
if what == "frames_table":
    import pandas


def peak():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024


before = peak()
try:
    if what == "info":
        kelvara.info(path)
    elif what == "frames":
        for row in kelvara.frames(path):
            pass
    else:
        kelvara.frames_table(path)
except (kelvara.FormatError, ValueError, OSError):
    pass
print(before, peak())
"""


def pack_date(year, month, day, hour, minute, second):
    return (year - 2000) << 26 | month << 22 | day << 17 | hour << 12 | minute << 6 | second


def dhav_frame(kind, sequence, date, payload=b"", channel=0):
    """A DHAV frame from its fields: head with its checksum, payload, tail."""
    length = 24 + len(payload) + 8
    head = bytearray(b"DHAV" + bytes([kind, 0, channel, 0]) + struct.pack("<III", sequence, length, date) + b"\0\0\0")
    head.append(sum(head) & 0xFF)
    return bytes(head) + payload + b"dhav" + struct.pack("<I", length)


def write_clock_jumps(path, frames=300000):
    """The clock jumps by hours and the numbering breaks at every frame."""
    with open(path, "wb") as out:
        for i in range(frames):
            date = pack_date(2000 + i % 30, 1 + i % 12, 1 + i % 28, (i * 7) % 24, (i * 13) % 60, i % 60)
            out.write(dhav_frame(0xFC, i * 977, date, b"\x10" * 16))


def write_every_channel(path, rounds=40):
    with open(path, "wb") as out:
        for r in range(rounds):
            for channel in range(256):
                out.write(dhav_frame(0xFC, r, pack_date(2024, 5, 10, 12, 30, r % 60), b"\x10" * 64, channel))


def write_huge_frame_length(path):
    """A head that announces nearly 2 GiB, then 32 MiB that never end it."""
    head = bytearray(b"DHAV\xfd\0\0\0" + struct.pack("<III", 0, 0x7FFF0000, pack_date(2024, 5, 10, 12, 30, 45)) +
                     b"\0\0\0")
    head.append(sum(head) & 0xFF)
    with open(path, "wb") as out:
        out.write(bytes(head))
        for _ in range(32):
            out.write(b"\x5a" * MIB)


def write_zeros(path):
    with open(path, "wb") as out:
        out.truncate(1 << 30)


def write_long_text(path):
    line = b"2024-05-10 12:30:45 camera 1 motion detected in zone 3, recording started\n"
    with open(path, "wb") as out:
        out.write(line * (32 * MIB // len(line)))


INPUTS = {
    "clock_jumps": write_clock_jumps,
    "every_channel": write_every_channel,
    "huge_frame_length": write_huge_frame_length,
    "zeros": write_zeros,
    "long_text": write_long_text,
}


@pytest.fixture(scope="module")
def hostile(tmp_path_factory):
    folder = tmp_path_factory.mktemp("hostile")
    paths = {}
    for name, write in INPUTS.items():
        paths[name] = folder / name
        write(paths[name])
    return paths


def peak_of(what, path):
    done = subprocess.run([sys.executable, "-c", CHILD, what, str(path)], capture_output=True, text=True,
                          env=dict(os.environ), timeout=300)
    assert done.returncode == 0, done.stderr
    before, after = (int(word) for word in done.stdout.split())
    return before, after


@pytest.mark.parametrize("name", sorted(INPUTS))
@pytest.mark.parametrize("what", ["info", "frames"])
def test_reading_stays_below_64_mib(hostile, what, name):
    before, after = peak_of(what, hostile[name])
    assert after < 64 * MIB, f"peak {after / MIB:.1f} MiB"


# A table holds a row for each record, so it is measured on inputs of few
# records: what the reading needs beyond the interpreter with pandas loaded.
@pytest.mark.parametrize("name", ["every_channel", "huge_frame_length", "zeros", "long_text"])
def test_table_reading_needs_below_64_mib_beyond_pandas(hostile, name):
    pytest.importorskip("pandas")
    before, after = peak_of("frames_table", hostile[name])
    assert after - before < 64 * MIB, f"peak {after / MIB:.1f} MiB, {before / MIB:.1f} MiB before reading"


def test_summary_of_a_finding_at_every_frame_lists_the_first_and_counts_the_rest(hostile):
    import kelvara

    summary = kelvara.info(hostile["clock_jumps"])
    assert len(summary["sequence_breaks"]) == 10000
    assert len(summary["sequence_breaks"]) + summary["unlisted_findings"]["sequence_breaks"] == 300000 - 1


SHRINKING_CHILD = r"""
import os, sys
import kelvara
path = sys.argv[1]
rows = kelvara.frames(path)
next(rows)
# The reader waits, a few batches ahead, while the file is cut to a quarter.
os.truncate(path, os.path.getsize(path) // 4)
try:
    count = 1 + sum(1 for row in rows)
    print("ended after", count)
except OSError as error:
    print(error)
"""


def test_file_cut_short_while_read_raises_a_read_error_naming_it(tmp_path):
    path = tmp_path / "shrinking.dav"
    with open(path, "wb") as out:
        for i in range(16000):
            out.write(dhav_frame(0xFD if i % 25 == 0 else 0xFC, i, pack_date(2024, 5, 10, 12, i // 1500 % 60,
                                                                           i // 25 % 60), b"\x10" * 4000))
    done = subprocess.run([sys.executable, "-c", SHRINKING_CHILD, str(path)], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, f"status {done.returncode}: {done.stderr}"
    assert str(path) in done.stdout
    assert "read error: the file was cut short while it was read" in done.stdout
