#!/usr/bin/env bash
# The README's carve example: a small disk image made from the samples'
# sources (two cameras, five recordings, one block of one overwritten), its
# carve with the report page, and the page's screenshot as
# docs/carve-report.png (headless Chromium).
#
#   scripts/carve-example.sh [WORK]     WORK: the folder for the image and the carve (default /tmp/carve-example)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${1:-/tmp/carve-example}
cmake --preset native >/dev/null
cmake --build --preset native -j 4 >/dev/null
bin=$root/build/native/bin
rm -rf "$work"
mkdir -p "$work/recordings"
cd "$work"

# Each recording is the samples' 8 seconds of video and audio, as one camera
# recorded them at one time of day.
mux() { "$bin/kelvara_samplemux" dhav "$root/samples/source/testsrc.h264" "$root/samples/source/sine.alaw" "$@"; }
mux recordings/cam1-a.dav 1 08:15:00
mux recordings/cam1-b.dav 1 08:15:20
mux recordings/cam1-c.dav 1 08:15:52
mux recordings/cam2-a.dav 2 08:15:06
mux recordings/cam2-b.dav 2 08:15:35
cp "$root/samples/camera.avi" recordings/export.avi

# The recordings in blocks of 16 KiB (the AVI export whole), shuffled and
# laid among zeros and text on 512-byte sectors; the fourth block of cam1-b
# is overwritten by other data (random bytes).
python3 - <<'EOF'
import os, random
random.seed(25)
sector, block = 512, 16384
pieces = []
for name in sorted(os.listdir("recordings")):
    data = open("recordings/" + name, "rb").read()
    if name.endswith(".avi"):
        pieces.append(data)
        continue
    for n, at in enumerate(range(0, len(data), block)):
        part = data[at:at + block]
        if name == "cam1-b.dav" and n == 3:
            part = random.randbytes(len(part))
        pieces.append(part)
random.shuffle(pieces)
fillers = [lambda n: bytes(n), lambda n: (b"the quick brown fox " * n)[:n]]
image = bytearray()
for piece in pieces:
    image += random.choice(fillers)(random.randrange(1, 8) * sector)
    image += piece + bytes(-len(piece) % sector)
image += bytes(4 * sector)
open("disk.img", "wb").write(image)
EOF

# On a pseudo-terminal, so that the carve shows its progress line.
script -qec "$bin/kelvara carve disk.img -o recovered --report" /dev/null

# The page in headless Chromium, off the network, with a fresh profile.
profile=$(mktemp -d)
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
chromium --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --hide-scrollbars "${sandbox[@]}" --user-data-dir="$profile" --window-size=1100,900 \
  --screenshot="$work/carve-report.png" "file://$work/recovered/report.html" >/dev/null 2>&1
rm -rf "$profile"
mkdir -p "$root/docs"
cp carve-report.png "$root/docs/carve-report.png"
echo "carve-example: $work/recovered, docs/carve-report.png"
