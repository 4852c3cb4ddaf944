#!/usr/bin/env bash
# The main job: builds the library and the command-line tool, then shows the
# summary and the first frames of a sample stream that the repository ships.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target kelvara

sample=${1:-samples/camera.dav}
build/native/bin/kelvara info "$sample"
echo
# The first frames only: the tool stops quietly when `head` has seen enough.
(build/native/bin/kelvara frames "$sample" || true) | head -n 25
