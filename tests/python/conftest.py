"""Shared pieces of the package's tests: the samples, the command-line tool
they are compared with, and writers of damaged and large recordings."""

import json
import os
import pathlib
import subprocess

import pytest

pytest.importorskip("kelvara._kelvara", reason="the kelvara extension is not built")

SAMPLES = pathlib.Path(__file__).resolve().parents[2] / "samples"

# Every sample with the tool options that read it.
SAMPLE_OPTIONS = {
    "camera.dav": {},
    "camera-jfav.dav": {},
    "camera.avi": {},
    "startcode-v0.bin": {},
    "startcode-v1.bin": {"variant": 1},
}


def tool_arguments(options):
    arguments = []
    for key, value in options.items():
        if key == "startcode":
            arguments += ["--startcode"] if value else []
        elif key == "keyframes":
            arguments += ["--keyframes"] if value else []
        elif key == "from_":
            arguments += ["--from", value]
        else:
            arguments += ["--" + key, str(value)]
    return arguments


class Tool:
    """The `kelvara` program of the same build."""

    def __init__(self, path):
        self.path = path

    def run(self, *arguments):
        return subprocess.run([self.path, *arguments], capture_output=True, text=True)

    def frames(self, path, **options):
        done = self.run("frames", "--json", "--no-progress", str(path), *tool_arguments(options))
        assert done.returncode == 0, done.stderr
        return [json.loads(line) for line in done.stdout.splitlines()]

    def info(self, path, **options):
        done = self.run("info", "--json", "--no-progress", str(path), *tool_arguments(options))
        assert done.returncode == 0, done.stderr
        return json.loads(done.stdout)

    def extract(self, path, directory, **options):
        video, audio = directory / "video.out", directory / "audio.out"
        done = self.run("extract", "--no-progress", str(path), "--video", str(video), "--audio", str(audio),
                        *tool_arguments(options))
        assert done.returncode == 0, done.stderr
        return video.read_bytes(), audio.read_bytes()


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("KELVARA_TOOL")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("KELVARA_TOOL does not name the kelvara program")
    return Tool(path)


def sample(name):
    return SAMPLES / name


# Recordings made from the DHAV sample: its frames repeated, cut, doubled or
# replaced by bytes that hold no stream.

def camera_bytes():
    return sample("camera.dav").read_bytes()


def write_clean(path, repeats=1):
    """The sample's recording; repeated, the clock runs back at every repeat."""
    path.write_bytes(camera_bytes() * repeats)
    return path


def write_cut(path):
    """10000 bytes taken out of the middle: the frames around the hole are
    dropped and the video sequence breaks."""
    data = camera_bytes()
    path.write_bytes(data[:50000] + data[60000:])
    return path


def write_truncated(path):
    data = camera_bytes()
    path.write_bytes(data[:100001])
    return path


def write_garbage(path, size=200000):
    """Bytes in which no format is recognised."""
    path.write_bytes(bytes((n * 7 + n // 251) & 0x7F for n in range(size)))
    return path


def write_spoiled(path, records=(20, 21, 22)):
    """The sample with the head checksums of these records spoiled: one run
    of as many dropped records."""
    import kelvara

    data = bytearray(camera_bytes())
    rows = list(kelvara.frames(sample("camera.dav")))
    for index in records:
        data[rows[index]["offset"] + 23] ^= 0xFF
    path.write_bytes(bytes(data))
    return path


def write_two_channels(path):
    """The DHAV sample twice, its second copy on channel 1: header byte 6 of
    every head set, and the head's checksum (byte 23, the sum of the bytes
    before it) made right again."""
    import kelvara

    data = camera_bytes()
    second = bytearray(data)
    for row in kelvara.frames(sample("camera.dav")):
        head = row["offset"]
        second[head + 6] = 1
        second[head + 23] = sum(second[head:head + 23]) & 0xFF
    path.write_bytes(data + bytes(second))
    return path


def write_day_early(path, record=121):
    """The sample with one video frame's date (record 121, video frame 60) a
    day early: the day field, bits 17-21 of the date word at header bytes
    16-19, one less, and the head's checksum made right again."""
    import kelvara

    data = bytearray(camera_bytes())
    head = list(kelvara.frames(sample("camera.dav")))[record]["offset"]
    date = int.from_bytes(data[head + 16:head + 20], "little") - (1 << 17)
    data[head + 16:head + 20] = date.to_bytes(4, "little")
    data[head + 23] = sum(data[head:head + 23]) & 0xFF
    path.write_bytes(bytes(data))
    return path


def write_late_start(path):
    """The sample redated as if it had started 600 ms into 12:30:45: video
    frame i (record 1 + 2i) and its audio (2 + 2i) in the second that
    600 + 40 i ms falls in; the date's second field is bits 0-5 of the word at
    header bytes 16-19, and the head's checksum is made right again."""
    import kelvara

    data = bytearray(camera_bytes())
    for row in kelvara.frames(sample("camera.dav")):
        if row["index"] == 0:
            continue
        frame = (row["index"] - 1) // 2
        later = (600 + 40 * frame) // 1000 - frame // 25
        head = row["offset"]
        date = int.from_bytes(data[head + 16:head + 20], "little") + later
        data[head + 16:head + 20] = date.to_bytes(4, "little")
        data[head + 23] = sum(data[head:head + 23]) & 0xFF
    path.write_bytes(bytes(data))
    return path


@pytest.fixture(scope="module")
def cluster():
    """A Dask cluster of two worker processes on the loopback interface, no
    dashboard: each worker opens the files where they stand, so only paths,
    offsets and findings travel."""
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None, worker_dashboard_address=None,
                                  memory_limit="1GiB") as local:
        with distributed.Client(local) as client:
            yield client
