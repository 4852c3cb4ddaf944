#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, and
# says what it installs; does nothing when everything is there already.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang            # the native builds
  libclang-rt-14-dev                     # clang's sanitizer and libFuzzer runtimes
  googletest libbenchmark-dev            # tests (built from source) and benchmarks
  g++-multilib                           # 32-bit Linux
  g++-mingw-w64-i686-posix wine wine32:i386  # 32-bit Windows DLL and its tests
  binutils-mingw-w64-i686                # dlltool, for the import library of __stdcall hosts
  libcli11-dev nlohmann-json3-dev        # the command-line tool
  pkg-config                             # the install test builds a host with it
  ffmpeg                                 # the tool's tests decode what it extracts
  python3                                # the Windows carve test makes its image with it
  python3-dev pybind11-dev python3-pybind11  # the Python package
  python3-pip python3-setuptools python3-wheel python3-venv  # pip install --no-build-isolation ./python
  python3-pytest python3-pandas python3-dask python3-distributed  # its tests, tables and cluster scans
  chromium zlib1g-dev                    # the report page's browser test, and its screenshot's pixels
  libavformat-dev libavcodec-dev libavutil-dev  # kelvara convert writes containers with them
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav  # the GStreamer plugin and the pipelines of its tests
  libssl-dev                             # the tool's digests (SHA-256, MD5) of inputs and frames
  dpkg-dev make xz-utils                 # FFmpeg's source package unpacked and built for the Windows convert
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: every package is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "setup: adding the i386 architecture (for wine32)"
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
echo "setup: done"
