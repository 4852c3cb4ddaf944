"""kelvara.Parser and kelvara.Frame: the library's handle and records."""

import array

import pytest

import kelvara
from conftest import SAMPLE_OPTIONS, sample

# The tool's row names for the record's fields. The row's times (timestamp
# and millis, from the head's millisecond counter and the stream's clock) and
# bits_per_sample (the size as stored, 8 for G.711) are the tool's own
# readings of the frame's bytes, not the record's.
ROW_FIELDS = {
    "kind": "kind",
    "dropped": "dropped",
    "codec": "encode_type",
    "frame_len": "frame_len",
    "data_len": "data_len",
    "subtype": "frame_type",
    "width": "width",
    "height": "height",
    "frame_rate": "frame_rate",
    "scan_mode": "scan_mode",
    "video_codec": "video_codec",
    "channels": "channels",
    "sample_rate": "sample_rate",
}

DETECT_WINDOW = 64 * 1024


def feed_all(data, chunk, variant=0, **feed_options):
    """Feeds as the tool does: a detection window first, then chunks."""
    parser = kelvara.Parser(0, variant)
    frames = parser.feed(data[:DETECT_WINDOW], **feed_options)
    for at in range(DETECT_WINDOW, len(data), chunk):
        frames += parser.feed(data[at:at + chunk], **feed_options)
    return parser, frames


@pytest.mark.parametrize("name", sorted(SAMPLE_OPTIONS))
@pytest.mark.parametrize("chunk", [1, 7, 4096, 65536, 1 << 20])
def test_parser_gives_the_frames_of_the_tool_in_every_chunking(tool, name, chunk):
    options = SAMPLE_OPTIONS[name]
    data = sample(name).read_bytes()
    _, frames = feed_all(data, chunk, **options)
    rows = tool.frames(sample(name), chunk=chunk, **options)
    assert len(frames) == len(rows) > 0
    for frame, row in zip(frames, rows):
        for key, attribute in ROW_FIELDS.items():
            if key in row:
                assert getattr(frame, attribute) == row[key], (row, key)
        if not frame.dropped:
            assert len(frame.data) == frame.data_len


@pytest.mark.parametrize("name", sorted(SAMPLE_OPTIONS))
def test_payloads_are_the_bytes_the_tool_extracts(tool, tmp_path, name):
    options = SAMPLE_OPTIONS[name]
    _, frames = feed_all(sample(name).read_bytes(), 4096, **options)
    video, audio = tool.extract(sample(name), tmp_path, **options)
    kept = [f for f in frames if not f.dropped]
    assert b"".join(f.data for f in kept if f.kind in ("I", "P", "B", "type-3")) == video
    assert b"".join(f.data for f in kept if f.kind == "audio") == audio
    assert video or audio


def test_stream_type_is_known_after_the_first_chunk():
    parser = kelvara.Parser()
    assert parser.stream_type == kelvara.STREAM_TYPE_AUTO
    parser.feed(sample("camera.dav").read_bytes()[:DETECT_WINDOW])
    assert parser.stream_type == kelvara.STREAM_TYPE_DHAV
    assert parser.taken


def test_chunk_without_a_format_is_not_taken_and_gives_no_frames():
    parser = kelvara.Parser()
    assert parser.feed(b"\x11" * 5000) == []
    assert not parser.taken
    assert parser.stream_type == kelvara.STREAM_TYPE_AUTO


def test_start_code_parser_reads_from_the_first_byte():
    parser = kelvara.Parser(kelvara.STREAM_TYPE_STARTCODE, 1)
    assert parser.stream_type == kelvara.STREAM_TYPE_STARTCODE
    data = sample("startcode-v1.bin").read_bytes()
    frames = []
    for at in range(0, len(data), 100):
        frames += parser.feed(data[at:at + 100])
    assert sum(f.kind == "I" for f in frames) > 0


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, lambda b: array.array("B", b)])
def test_feed_takes_any_bytes_like_object(wrap):
    data = sample("camera.dav").read_bytes()
    _, expected = feed_all(data, len(data))
    frames = kelvara.Parser().feed(wrap(data))
    assert [(f.kind, f.data) for f in frames] == [(f.kind, f.data) for f in expected]


@pytest.mark.parametrize("chunk, error", [(memoryview(b"0123456789")[::2], BufferError), ("text", TypeError)])
def test_feed_refuses_what_is_not_one_run_of_bytes(chunk, error):
    with pytest.raises(error):
        kelvara.Parser().feed(chunk)


def test_feed_leaves_the_callers_buffer_unchanged():
    data = bytearray(sample("camera.dav").read_bytes())
    before = bytes(data)
    kelvara.Parser().feed(data)
    assert data == before


def test_memoryview_payloads_are_the_frames_until_the_next_feed():
    data = sample("camera.dav").read_bytes()
    copied = kelvara.Parser().feed(data[:DETECT_WINDOW])
    parser = kelvara.Parser()
    views = parser.feed(data[:DETECT_WINDOW], copy=False)
    assert all(isinstance(f.data, memoryview) and f.data.readonly for f in views)
    assert [bytes(f.data) for f in views] == [f.data for f in copied]
    # Later feeds may reuse the memory, but a view never outlives it.
    parser.feed(data[DETECT_WINDOW:])
    del parser
    assert sum(len(f.data) for f in views) == sum(f.data_len for f in views)


def test_key_frames_only():
    frames = kelvara.Parser().feed(sample("camera.dav").read_bytes(), key_frames=True)
    assert frames and all(f.kind == "I" for f in frames)


def test_reset_drops_held_bytes_and_queued_frames():
    data = sample("camera.dav").read_bytes()
    parser = kelvara.Parser()
    parser.feed(data[:DETECT_WINDOW])
    assert parser.reset(1)
    # After the reset the parser hunts for the next head in the new bytes.
    whole = kelvara.Parser().feed(data)
    again = parser.feed(data)
    assert [f.frame_len for f in again] == [f.frame_len for f in whole]


def test_reset_to_detection_chooses_the_format_again():
    parser = kelvara.Parser()
    parser.feed(sample("camera.dav").read_bytes())
    assert parser.reset(0, 0)
    assert parser.stream_type == kelvara.STREAM_TYPE_AUTO
    parser.feed(sample("camera.avi").read_bytes())
    assert parser.stream_type == kelvara.STREAM_TYPE_AVI


def test_reset_of_a_parser_without_a_format_is_refused():
    assert not kelvara.Parser().reset(1)


def test_a_parser_fed_from_several_threads_runs_one_feed_at_a_time():
    import threading

    data = sample("camera.dav").read_bytes() * 3
    parser = kelvara.Parser()
    parser.feed(data[:DETECT_WINDOW])
    whole = len(kelvara.Parser().feed(data))
    refused, fed = [], []

    def feed():
        for _ in range(50):
            try:
                parser.reset(1)
                fed.append(len(parser.feed(data)))
            except RuntimeError as error:
                refused.append(str(error))

    threads = [threading.Thread(target=feed) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert len(fed) + len(refused) == 200
    assert all(message == "the parser is in use by another thread" for message in refused)
    assert all(count > whole / 2 for count in fed)


def test_parser_reads_a_damaged_recording_as_the_library_handle_does(tool, tmp_path):
    """A spoiled head comes out as a dropped record of unknown kind, and the P
    frame behind it is dropped for its sequence, as the tool's immediate
    reading shows them."""
    data = bytearray(sample("camera.dav").read_bytes())
    head = next(row for row in kelvara.frames(sample("camera.dav")) if row["index"] == 9)["offset"]
    data[head + 23] ^= 0x5A
    path = tmp_path / "damaged.dav"
    path.write_bytes(bytes(data))
    _, frames = feed_all(bytes(data), 4096)
    rows = tool.frames(path, reading="immediate")
    assert [(f.kind, f.dropped) for f in frames] == [(row["kind"], row["dropped"]) for row in rows]
    assert frames[9].kind == "unknown" and frames[9].dropped
    assert frames[11].kind == "P" and frames[11].dropped
