#!/usr/bin/env bash
# Makes the small AVI files the tests cut, from ffmpeg's synthetic sources
# (a test pattern and a sine tone), and copies of some of them whose stream
# headers carry the handler codes the probe names codecs by. The tests need
# only the files this writes, not ffmpeg.
#
#   scripts/make-avi-fixtures.sh [output folder]   (default: tests/fixtures/avi)
set -euo pipefail

out=${1:-"$(dirname "$0")/../tests/fixtures/avi"}
mkdir -p "$out"
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# Sources: video for `seconds` at `rate` frames per second; the tone at 8 kHz
# cut into 401-sample packets, so that the audio chunks are odd-sized and
# followed by a pad byte like about half of the video chunks.
video() { echo -f lavfi -i "testsrc=size=$1:rate=$2:duration=$3"; }
tone() { echo -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=$1"; }
chop_audio=(-af asetnsamples=n=401:p=0 -ac 1 -ar 8000)
x264=(-c:v libx264 -preset ultrafast -g 12 -pix_fmt yuv420p)
x265=(-c:v libx265 -preset ultrafast -g 12 -pix_fmt yuv420p -x265-params log-level=none)

# shellcheck disable=SC2046
ff $(video 176x144 25 1) -map 0:v "${x264[@]}" h264-176x144-25fps.avi
# shellcheck disable=SC2046
ff $(video 176x144 25 2) $(tone 2) -map 0:v -map 1:a "${x264[@]}" -c:a pcm_mulaw "${chop_audio[@]}" \
    h264-176x144-25fps-mulaw.avi
# shellcheck disable=SC2046
ff $(video 320x240 15 1) $(tone 1) -map 0:v -map 1:a "${x265[@]}" -c:a pcm_alaw "${chop_audio[@]}" \
    hevc-320x240-15fps-alaw.avi

# Overwrites the four-byte handler code behind the first stream header of the
# given type ("vids" or "auds").
patch_handler() {
    local file=$1 type=$2 code=$3 at
    at=$(grep -obUa "$type" "$file" | head -n 1 | cut -d: -f1)
    printf '%s' "$code" | dd of="$file" bs=1 seek=$((at + 4)) conv=notrunc status=none
}

# ffmpeg names the H.265 stream's handler 0 and the G.711 streams' handler 1.
cp h264-176x144-25fps-mulaw.avi h264-176x144-25fps-mulaw-G711.avi
patch_handler h264-176x144-25fps-mulaw-G711.avi auds G711
cp hevc-320x240-15fps-alaw.avi hevc-320x240-15fps-alaw-HEVC-G711.avi
patch_handler hevc-320x240-15fps-alaw-HEVC-G711.avi vids HEVC
patch_handler hevc-320x240-15fps-alaw-HEVC-G711.avi auds G711
cp hevc-320x240-15fps-alaw.avi hevc-320x240-15fps-alaw-hev1.avi
patch_handler hevc-320x240-15fps-alaw-hev1.avi vids hev1
cp h264-176x144-25fps.avi h264-176x144-25fps-lowercase.avi
patch_handler h264-176x144-25fps-lowercase.avi vids h264



# An OpenDML copy of the file with audio: standard indexes ("ix00", "ix01")
# between the data chunks, after each half of them, and the super indexes
# ("indx") that point at them in place of the header's filler placeholders.
# ffmpeg writes these only for files beyond a gigabyte.
python3 - h264-176x144-25fps-mulaw.avi h264-176x144-25fps-mulaw-odml.avi <<'PY'
import struct, sys

src = open(sys.argv[1], 'rb').read()

def chunks(b, begin, end):
    at = begin
    while at + 8 <= end:
        cid, size = b[at:at + 4], struct.unpack_from('<I', b, at + 4)[0]
        yield cid, at, size
        at += 8 + size + (size & 1)

def chunk(cid, payload):
    return cid + struct.pack('<I', len(payload)) + payload + (b'\0' if len(payload) & 1 else b'')

riff_end = 8 + struct.unpack_from('<I', src, 4)[0]
movi = next(at for cid, at, size in chunks(src, 12, riff_end) if cid == b'LIST' and src[at + 8:at + 12] == b'movi')
movi_size = struct.unpack_from('<I', src, movi + 4)[0]
data = [(cid, src[at + 8:at + 8 + size]) for cid, at, size in chunks(src, movi + 12, movi + 8 + movi_size)]
streams = [b'00dc', b'01wb']
assert {cid for cid, _ in data} <= set(streams)

def standard_index(stream, entries, base):
    # One entry per chunk: its payload's offset from `base` and its size
    # (bit 31 set for a chunk that is not a key frame).
    body = struct.pack('<HBBI4sQI', 2, 0, 1, len(entries), stream, base, 0)
    for offset, size, key in entries:
        body += struct.pack('<II', offset - base, size | (0 if key else 0x80000000))
    return chunk(b'ix' + stream[:2], body)

# Lay the movi list out twice: first to learn where every chunk lands.
header = src[:movi]
def layout(ix_sizes):
    at = movi + 12
    placed, ix_at = [], []
    halves = [data[:len(data) // 2], data[len(data) // 2:]]
    for h, half in enumerate(halves):
        for cid, payload in half:
            placed.append((cid, at, payload))
            at += 8 + len(payload) + (len(payload) & 1)
        for s in streams:
            ix_at.append((s, at))
            at += ix_sizes.get((h, s), 0)
    return placed, ix_at, halves

placed, ix_at, halves = layout({})
sizes = {}
for h, half in enumerate(halves):
    for s in streams:
        n = sum(1 for cid, _ in half if cid == s)
        sizes[(h, s)] = 8 + 24 + 8 * n
placed, ix_at, halves = layout(sizes)

movi_body = b'movi'
ix_chunks = []
k = 0
for h, half in enumerate(halves):
    mine = placed[k:k + len(half)]
    k += len(half)
    for cid, at, payload in mine:
        movi_body += chunk(cid, payload)
    for s in streams:
        entries = [(at + 8, len(p), cid != b'00dc' or p.find(b'\0\0\1\x67') != -1) for cid, at, p in mine if cid == s]
        ix = standard_index(s, entries, movi)
        assert len(ix) == sizes[(h, s)]
        ix_chunks.append((s, movi + len(movi_body), len(ix), len(entries)))
        movi_body += ix

# The closing index, its offsets counted from the movi list's type.
idx1 = b''
for cid, at, payload in placed:
    key = cid != b'00dc' or payload.find(b'\0\0\1\x67') != -1
    idx1 += struct.pack('<4sIII', cid, 0x10 if key else 0, at - (movi + 8), len(payload))

# Each stream's filler placeholder becomes its super index.
out = bytearray(header)
for s in streams:
    at = out.find(b'JUNK\x18\x10\0\0\x04\0\0\0\0\0\0\0' + s)
    assert at >= 0, s
    mine = [c for c in ix_chunks if c[0] == s]
    out[at:at + 4] = b'indx'
    struct.pack_into('<I', out, at + 8 + 4, len(mine))
    for i, (_, offset, size, count) in enumerate(mine):
        struct.pack_into('<QII', out, at + 8 + 24 + 16 * i, offset, size, count)
out += chunk(b'LIST', movi_body)
out += chunk(b'idx1', idx1)
struct.pack_into('<I', out, 4, len(out) - 8)
open(sys.argv[2], 'wb').write(out)
PY
ls -l "$PWD"
