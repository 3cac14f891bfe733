#!/bin/bash
# Peak memory (resident set) of reading a 16384x16384 watch mask for a
# 640x480 frame, as GNU time measures it, beside the process's floor (a
# 1x1 mask). The reader keeps one row of the file and the frame's pixels,
# so both figures should be a few MB apart at most.
#
# Usage: bench/motiscope/mask_peak_rss.sh [BUILD_DIR]   (default: build)
set -euo pipefail
build=${1:-build}
probe="$build/bench/motiscope/mask_read"
[ -x "$probe" ] || { echo "build the target mask_read first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$probe" --write-png "$work/large.png" 16384
"$probe" --write-png "$work/small.png" 2
printf 'P5 16384 16384 255\n' > "$work/announced.pgm"  # a header only

peak() {
  /usr/bin/time -f '%M' -o "$work/peak" "$probe" "$1" 640 480 >/dev/null \
    2>"$work/err" || true
  echo "$(tail -n 1 "$work/peak") kB"
}
echo "floor, a 2x2 PNG:                      $(peak "$work/small.png")"
echo "a 16384x16384 PNG ($(du -k "$work/large.png" | cut -f1) kB):  $(peak "$work/large.png")"
echo "a PGM header announcing 16384x16384:   $(peak "$work/announced.pgm")"
