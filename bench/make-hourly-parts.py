#!/usr/bin/env python3
"""Writes COUNT consecutive DHAV recordings of MINUTES each, as a recorder
exports a day hour by hour, from the DHAV sample's own frames repeated: every
repetition moves the recording times on by the sample's 8 seconds and the
video numbering on by its 200 frames, with each head's checksum made right.
    bench/make-hourly-parts.py COUNT MINUTES FOLDER [SAMPLE]
The files are part-01.dav, part-02.dav ... in FOLDER."""

import datetime
import os
import struct
import sys


def sample_frames(path):
    data = open(path, "rb").read()
    frames, at = [], data.find(b"DHAV")
    while at != -1:
        length = struct.unpack_from("<I", data, at + 12)[0]
        frames.append(data[at:at + length])
        at = data.find(b"DHAV", at + length)
    return frames


def unpack_date(word):
    return datetime.datetime(2000 + (word >> 26), word >> 22 & 15, word >> 17 & 31, word >> 12 & 31, word >> 6 & 63,
                             word & 63)


def pack_date(t):
    return (t.year - 2000) << 26 | t.month << 22 | t.day << 17 | t.hour << 12 | t.minute << 6 | t.second


def main():
    count, minutes, folder = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
    sample = sys.argv[4] if len(sys.argv) > 4 else os.path.join(os.path.dirname(__file__), "..", "samples",
                                                                 "camera.dav")
    frames = sample_frames(sample)
    # The sample's own video numbering and time span.
    repeats = max(1, round(minutes * 60 / 8))
    os.makedirs(folder, exist_ok=True)
    repetition = 0
    for part in range(count):
        with open(os.path.join(folder, "part-%02d.dav" % (part + 1)), "wb") as out:
            for _ in range(repeats):
                shift = datetime.timedelta(seconds=8 * repetition)
                for frame in frames:
                    head = bytearray(frame[:24])
                    date = unpack_date(struct.unpack_from("<I", head, 16)[0]) + shift
                    struct.pack_into("<I", head, 16, pack_date(date))
                    if head[4] in (0xFD, 0xFC):  # video frames carry the numbering
                        sequence = struct.unpack_from("<I", head, 8)[0] + 200 * repetition
                        struct.pack_into("<I", head, 8, sequence & 0xFFFFFFFF)
                    head[23] = sum(head[:23]) & 0xFF
                    out.write(head)
                    out.write(frame[24:])
                repetition += 1


if __name__ == "__main__":
    main()
