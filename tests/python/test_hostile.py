"""The package under hostile use: any bytes in any chunking, buffers and
parsers let go while their frames are still held, parsers on several threads
at once, and bad arguments everywhere. The sanitize build runs this file with
the extension built under AddressSanitizer and LeakSanitizer
(kelvara_python_asan), where a fault of the extension is a crash or a leak
report rather than a wrong answer that may pass."""

import gc
import os
import random
import threading

import pytest

import kelvara
from conftest import SAMPLE_OPTIONS, camera_bytes, sample


def damaged(data, seed):
    """`data` with bytes spoiled, cut out and repeated at random places."""
    rng = random.Random(seed)
    data = bytearray(data)
    for _ in range(40):
        data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    at = rng.randrange(len(data))
    del data[at:at + rng.randrange(1, 5000)]
    at = rng.randrange(len(data))
    data[at:at] = data[at:at + rng.randrange(1, 3000)]
    return bytes(data)


def sources():
    """The samples whole, damaged, spliced into each other, and bytes that
    hold no format at all."""
    samples = [sample(name).read_bytes() for name in sorted(SAMPLE_OPTIONS)]
    rng = random.Random(7)
    noise = bytes(rng.randrange(256) for _ in range(100000))
    spliced = samples[0][:60000] + samples[2][30000:90000] + samples[3][:50000]
    return samples + [damaged(data, seed) for seed, data in enumerate(samples)] + [spliced, noise, b""]


def chunks(data, rng):
    """`data` in chunks of random sizes, from one byte to beyond a window."""
    at = 0
    while at < len(data):
        size = rng.choice([1, 2, 3, 7, 16, 100, 1000, 4096, 65536, 70000, 1 << 20])
        yield data[at:at + size]
        at += size


def check(frame):
    """Every field of a frame can be read, and its payload is as long as it says."""
    assert len(bytes(frame.data)) == frame.data_len
    assert frame.data_len <= frame.frame_len or frame.dropped
    assert repr(frame).startswith("<kelvara.Frame ")
    for field in ("media_type", "frame_type", "encode_type", "year", "width", "height", "sample_rate", "kind"):
        getattr(frame, field)


@pytest.mark.parametrize("seed", range(6))
def test_any_bytes_in_any_chunking_give_frames_that_hold_together(seed):
    rng = random.Random(seed)
    for data in sources():
        parser = kelvara.Parser(rng.choice([0, 4]), rng.choice([0, 1]))
        held = []
        for chunk in chunks(data, rng):
            if rng.random() < 0.02:
                parser.reset(rng.choice([0, 1, 2]), rng.choice([0, 4]))
            frames = parser.feed(chunk, copy=rng.random() < 0.5, key_frames=rng.random() < 0.2)
            for frame in frames:
                check(frame)
            held += frames
        # Frames whose payloads are views into the parser's memory are still
        # readable after later feeds (their bytes may since be another frame's).
        for frame in held:
            assert len(frame.data) == frame.data_len


def test_frames_outlive_their_parser_and_the_buffer_they_came_from():
    data = camera_bytes()
    expected = [bytes(f.data) for f in kelvara.Parser().feed(data)]
    buffer = bytearray(data)
    parser = kelvara.Parser()
    frames = parser.feed(memoryview(buffer), copy=False)
    # The caller's buffer may change and go at once: the frames do not read it.
    buffer[:] = b"\xff" * len(buffer)
    buffer.clear()
    del buffer, parser
    gc.collect()
    assert [bytes(f.data) for f in frames] == expected
    views = [f.data for f in frames]
    del frames
    gc.collect()
    assert [bytes(v) for v in views] == expected
    views[0].release()
    with pytest.raises(ValueError):
        bytes(views[0])


def test_views_released_and_parsers_dropped_in_any_order():
    rng = random.Random(3)
    data = camera_bytes()
    for _ in range(5):
        parser = kelvara.Parser()
        views = []
        for chunk in chunks(data, rng):
            views += [f.data for f in parser.feed(chunk, copy=False)]
            if rng.random() < 0.3 and views:
                views.pop(rng.randrange(len(views))).release()
        rng.shuffle(views)
        del parser
        for view in views:
            assert len(bytes(view)) == len(view)
            view.release()


def read_frames(data, seed):
    """The frames of `data`: a detection window first, as the tool feeds
    (the library recognises a format from evidence inside one chunk), then
    chunks of random sizes."""
    rng = random.Random(seed)
    parser = kelvara.Parser()
    window = 1 << 16
    frames = parser.feed(data[:window])
    for chunk in chunks(data[window:], rng):
        frames += parser.feed(chunk)
    return [(f.kind, f.frame_len, f.data_len, bytes(f.data)) for f in frames]


def test_parsers_on_several_threads_each_read_as_alone():
    inputs = [sample(name).read_bytes() for name in sorted(SAMPLE_OPTIONS)]
    inputs += [damaged(data, 11) for data in inputs]
    results = {}
    failures = []

    def work(index):
        try:
            for _ in range(3):
                results.setdefault(index, []).append(read_frames(inputs[index % len(inputs)], index))
        except BaseException as error:  # raised below, in the test's thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(index,)) for index in range(12)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    for index, readings in results.items():
        alone = read_frames(inputs[index % len(inputs)], index)
        assert alone, index
        assert all(reading == alone for reading in readings), index


def test_whole_file_readings_on_several_threads_agree_with_one_alone(tmp_path):
    paths = [sample(name) for name in ("camera.dav", "camera.avi")]
    broken = tmp_path / "damaged.dav"
    broken.write_bytes(damaged(camera_bytes(), 5))
    paths.append(broken)
    alone = {str(path): (kelvara.info(path), list(kelvara.frames(path, chunk=4096))) for path in paths}
    failures = []

    def work(path):
        try:
            assert kelvara.info(path) == alone[str(path)][0]
            assert list(kelvara.frames(path, chunk=4096)) == alone[str(path)][1]
            # A reading left after its first rows, while its reader still runs.
            rows = kelvara.frames(path, chunk=1)
            next(rows)
            rows.close()
        except BaseException as error:  # raised below, in the test's thread
            failures.append(error)

    threads = [threading.Thread(target=work, args=(paths[index % len(paths)],)) for index in range(9)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures


parser = kelvara.Parser()

# Every bad argument raises; none crashes, is taken for another or is ignored.
BAD_CALLS = [
    ("Parser('x')", lambda: kelvara.Parser("x"), TypeError),
    ('Parser(2 ** 40)', lambda: kelvara.Parser(2 ** 40), TypeError),
    ('Parser(1.5)', lambda: kelvara.Parser(1.5), TypeError),
    ('Parser(variant=None)', lambda: kelvara.Parser(variant=None), TypeError),
    ('parser.feed(None)', lambda: parser.feed(None), TypeError),
    ('parser.feed(12)', lambda: parser.feed(12), TypeError),
    ("parser.feed('text')", lambda: parser.feed("text"), TypeError),
    ("parser.feed(memoryview(b'abcd')[::2])", lambda: parser.feed(memoryview(b"abcd")[::2]), BufferError),
    ("parser.feed(b'', copy='yes')", lambda: parser.feed(b"", copy="yes"), TypeError),
    ("parser.feed(b'', True)", lambda: parser.feed(b"", True), TypeError),
    ("parser.reset('x')", lambda: parser.reset("x"), TypeError),
    ('parser.reset(2 ** 31)', lambda: parser.reset(2 ** 31), TypeError),
    ('parser.reset(1, 2 ** 33)', lambda: parser.reset(1, 2 ** 33), TypeError),
    ('info(None)', lambda: kelvara.info(None), TypeError),
    ('info(12)', lambda: kelvara.info(12), TypeError),
    ('info(object())', lambda: kelvara.info(object()), TypeError),
    ("info(str(SAMPLE) + '\\0.txt')", lambda: kelvara.info(str(sample("camera.dav")) + "\0.txt"), ValueError),
    ("info(bytes(SAMPLE) + b'\\0')", lambda: kelvara.info(bytes(sample("camera.dav")) + b"\0"), ValueError),
    ('info(SAMPLE, chunk=-1)', lambda: kelvara.info(sample("camera.dav"), chunk=-1), ValueError),
    ('info(SAMPLE, chunk=2 ** 70)', lambda: kelvara.info(sample("camera.dav"), chunk=2 ** 70), ValueError),
    ('info(SAMPLE, chunk=[])', lambda: kelvara.info(sample("camera.dav"), chunk=[]), TypeError),
    ('info(SAMPLE, variant=True)', lambda: kelvara.info(sample("camera.dav"), variant=True), TypeError),
    ('info(SAMPLE, variant=2 ** 70)', lambda: kelvara.info(sample("camera.dav"), variant=2 ** 70), ValueError),
    ("info(SAMPLE, channel='0')", lambda: kelvara.info(sample("camera.dav"), channel="0"), TypeError),
    ('info(SAMPLE, channel=2 ** 40)', lambda: kelvara.info(sample("camera.dav"), channel=2 ** 40), TypeError),
    ('info(SAMPLE, channel=-1)', lambda: kelvara.info(sample("camera.dav"), channel=-1), ValueError),
    ("info(SAMPLE, jump=float('nan'))", lambda: kelvara.info(sample("camera.dav"), jump=float("nan")), ValueError),
    ("info(SAMPLE, jump=float('inf'))", lambda: kelvara.info(sample("camera.dav"), jump=float("inf")), ValueError),
    ("info(SAMPLE, jump='3')", lambda: kelvara.info(sample("camera.dav"), jump="3"), TypeError),
    ("info(SAMPLE, startcode='yes')", lambda: kelvara.info(sample("camera.dav"), startcode="yes"), TypeError),
    ('frames(SAMPLE, from_=object())', lambda: list(kelvara.frames(sample("camera.dav"), from_=object())), ValueError),
    ("frames(SAMPLE, from_='\\ud800')", lambda: list(kelvara.frames(sample("camera.dav"), from_="\ud800")), TypeError),
    ('frames(SAMPLE, tz=5)', lambda: list(kelvara.frames(sample("camera.dav"), tz=5)), TypeError),
    ("frames(SAMPLE, tz='\\0')", lambda: list(kelvara.frames(sample("camera.dav"), tz="\0")), ValueError),
    ("frames(SAMPLE, keyframes='x')", lambda: list(kelvara.frames(sample("camera.dav"), keyframes="x")), TypeError),
    ('frames(SAMPLE, chunk=True)', lambda: list(kelvara.frames(sample("camera.dav"), chunk=True)), TypeError),
    ('frames(object())', lambda: list(kelvara.frames(object())), TypeError),
]


@pytest.mark.parametrize("call, error", [case[1:] for case in BAD_CALLS], ids=[case[0] for case in BAD_CALLS])
def test_every_bad_argument_raises(call, error):
    with pytest.raises(error):
        call()
    # The parser that refused stays usable.
    assert len(parser.feed(camera_bytes()[:70000])) > 0
    parser.reset(0, 0)


def test_a_name_that_is_not_utf8_opens_its_own_file(tmp_path):
    data = camera_bytes()
    odd = os.path.join(os.fsencode(tmp_path), b"cam\xff\xfe.dav")
    with open(odd, "wb") as out:
        out.write(data)
    summary = kelvara.info(odd)
    assert summary["records"] == kelvara.info(sample("camera.dav"))["records"]
    assert summary["file"].endswith("cam\\xff\\xfe.dav")
    assert len(list(kelvara.frames(os.fsdecode(odd)))) == summary["records"]


def test_a_file_called_dash_is_that_file_and_not_standard_input(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "-").write_bytes(camera_bytes())
    assert kelvara.info("-")["records"] == kelvara.info(sample("camera.dav"))["records"]
