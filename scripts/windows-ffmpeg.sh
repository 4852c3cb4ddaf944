#!/usr/bin/env bash
# Cross-builds FFmpeg's libraries (libavformat, libavcodec, libavutil) for
# 32-bit Windows from Debian's source package of FFmpeg, at the version the
# Linux build links, so that the Windows kelvara's converter muxes with the
# same code as the Linux one. Says what it does, and does nothing when the
# build is there already for this version and this configure line.
#
#   scripts/windows-ffmpeg.sh [FOLDER]      (default: build/win32-ffmpeg)
#
# FOLDER/prefix receives the DLLs, import libraries, headers, pkg-config
# files and FFmpeg's licence texts. The source package is fetched through an
# apt configuration of this script's own under FOLDER/apt (the system's
# package lists are never touched), verified by apt against the archive's
# signed index and then, file by file, against the .dsc's SHA-256 sums.
#
# Exit status: 0 with the libraries in place; 2 when the source package could
# not be fetched (no archive reachable, no dpkg-dev): the Windows build then
# goes without the converter; 1 on any other failure.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$(realpath -m "${1:-build/win32-ffmpeg}")
prefix="$folder/prefix"
say() { echo "windows-ffmpeg: $*"; }
unreachable() { say "$*"; say "the Windows build goes without FFmpeg's libraries"; exit 2; }

version=$(dpkg-query -W -f='${Version}' libavformat-dev 2>/dev/null) ||
  unreachable "libavformat-dev is not installed, so there is no version to match"

# Only what `kelvara convert` opens: the three muxers, the parsers that split
# H.264 and H.265 into access units, the AAC encoder with the G.711 and PCM
# decoders that feed it, and the file and pipe protocols it writes through.
# The libraries are self-contained: FFmpeg's own Windows threads, and libgcc
# and the mingw runtime's time calls linked in (-static), so they import
# system DLLs and each other only.
# No assembler: nasm is not among the set-up's packages, and the converter
# only encodes audio, whose C code is fast enough for recordings' sound.
# SSE2 arithmetic, as on 64-bit Linux: with the x87 unit's wider
# intermediates a few AAC packets come out unlike the Linux build's.
configure_line=(
  --prefix="$prefix"
  --target-os=mingw32 --arch=x86 --cross-prefix=i686-w64-mingw32-
  --enable-shared --disable-static
  --disable-programs --disable-doc --disable-network --disable-autodetect
  --disable-everything --disable-x86asm
  --disable-avdevice --disable-avfilter --disable-swscale --disable-swresample --disable-postproc
  --enable-w32threads
  --enable-muxer=matroska,mp4,mov
  --enable-parser=h264,hevc
  --enable-encoder=aac
  --enable-decoder=pcm_alaw,pcm_mulaw,pcm_s16le
  --enable-protocol=file,pipe
  --extra-cflags="-msse2 -mfpmath=sse" --extra-ldflags=-static
)
stamp="$prefix/kelvara-ffmpeg.stamp"
wanted_stamp=$(printf '%s\n' "ffmpeg $version" "${configure_line[*]}")
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted_stamp" ]; then
  say "FFmpeg $version for 32-bit Windows is built already in $prefix"
  exit 0
fi
# A build of another version or configure line is out of date: it goes
# first, so that a failure below leaves the Windows build without the
# converter rather than with libraries unlike the Linux build's.
rm -rf "$prefix"

command -v dpkg-source >/dev/null || unreachable "dpkg-source is missing (package dpkg-dev)"
command -v i686-w64-mingw32-gcc >/dev/null || { say "the mingw-w64 compiler is missing"; exit 1; }

source_dir="$folder/source"
source_stamp="$source_dir/tree/kelvara-source.stamp"
fetch_source() {
  # The archive the machine already uses, as source entries of our own: the
  # Debian stanzas of the system's deb822 sources with their type turned to
  # deb-src, and the Debian lines of sources.list likewise.
  apt_dir="$folder/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  rm -f "$apt_dir"/parts/*
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ && !/(^|\n)Enabled:[ \t]*no/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file" >"$apt_dir/parts/$(basename "$file")"
    [ -s "$apt_dir/parts/$(basename "$file")" ] || rm -f "$apt_dir/parts/$(basename "$file")"
  done
  sources="$apt_dir/sources.list"
  : >"$sources"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >>"$sources"
  fi
  [ -s "$sources" ] || [ -n "$(ls "$apt_dir/parts")" ] || unreachable "the system's apt sources name no Debian archive"

  apt_options=(
    -o Dir::Etc::SourceList="$sources" -o Dir::Etc::SourceParts="$apt_dir/parts"
    -o Dir::State::Lists="$apt_dir/lists" -o Dir::Cache="$apt_dir/cache"
    -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" -qq
  )
  say "reading the Debian archive's source index (apt's state in $apt_dir)"
  apt-get "${apt_options[@]}" update || unreachable "the Debian archive cannot be reached"

  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  say "fetching the source package ffmpeg=$version"
  (cd "$source_dir" && apt-get "${apt_options[@]}" source --download-only "ffmpeg=$version") ||
    unreachable "the source package ffmpeg=$version cannot be fetched"

  dsc=$(ls "$source_dir"/ffmpeg_*.dsc)
  say "checking $(basename "$dsc")'s SHA-256 sums"
  # The Checksums-Sha256 field: one " <sum> <size> <name>" line per file.
  sums=$(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' "$dsc")
  [ -n "$sums" ] || { say "$(basename "$dsc") lists no SHA-256 sums"; exit 1; }
  (cd "$source_dir" && sha256sum --quiet --strict -c - <<<"$sums") || { say "a file of the source package does not match its sum"; exit 1; }

  say "unpacking it with Debian's patches"
  (cd "$source_dir" && dpkg-source -x "$(basename "$dsc")" tree >unpack.log 2>&1) ||
    { say "dpkg-source cannot unpack it; see $source_dir/unpack.log"; exit 1; }
  echo "ffmpeg $version" >"$source_stamp"
}
if [ -f "$source_stamp" ] && [ "$(cat "$source_stamp")" = "ffmpeg $version" ]; then
  say "the source package ffmpeg=$version is unpacked already in $source_dir/tree"
else
  fetch_source
fi

started=$(date +%s)
build_dir="$folder/obj"
rm -rf "$build_dir"
mkdir -p "$build_dir"
say "configuring: $(printf '%q ' "${configure_line[@]}")"
(cd "$build_dir" && "$source_dir/tree/configure" "${configure_line[@]}" >configure.log 2>&1) ||
  { say "configure failed; see $build_dir/configure.log and $build_dir/ffbuild/config.log"; exit 1; }
say "building with make -j4 (a minute or two)"
(cd "$build_dir" && make -j4 >make.log 2>&1 && make install >install.log 2>&1) ||
  { say "the build failed; see $build_dir/make.log"; exit 1; }
mkdir -p "$prefix/share/licenses/ffmpeg"
# The licence texts, Debian's copyright file, and where the source is: the
# libraries are LGPL, and who receives them may rebuild them from it.
licences="$prefix/share/licenses/ffmpeg"
cp "$source_dir"/tree/{LICENSE.md,COPYING.LGPLv2.1,COPYING.LGPLv3,CREDITS} "$licences/"
cp "$source_dir/tree/debian/copyright" "$licences/debian-copyright"
cp "$source_dir"/ffmpeg_*.dsc "$licences/"
cat >"$licences/SOURCE.txt" <<SOURCE
These FFmpeg libraries (LGPL version 2.1 or later) were built from Debian's
source package ffmpeg, version $version ($(cd "$source_dir" && ls ffmpeg_*.dsc),
beside this file; \`apt-get source ffmpeg=$version\` fetches it), configured with

  ./configure $(printf '%q ' "${configure_line[@]/--prefix=*/--prefix=PREFIX}")

and built with the mingw-w64 cross compiler i686-w64-mingw32.
SOURCE
printf '%s\n' "$wanted_stamp" >"$stamp"
say "built FFmpeg $version for 32-bit Windows (configure and make) in $(($(date +%s) - started)) s: $(cd "$prefix/bin" && ls ./*.dll | xargs -n1 basename | tr '\n' ' ')"
