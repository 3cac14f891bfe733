#!/usr/bin/env bash
# The measurement behind the clips' format: the same 20 s of a room
# (640x480, 10 frames a second, sensor noise, a figure crossing it), held as
# JPEGs like the short memory holds them, encoded on one thread by the
# machine's FFmpeg into each candidate format. Prints the CPU seconds (user
# and system) per second of clip, less the decoding alone, and the bytes per
# second of clip.
#
# Usage: bench/alarm/clip_codecs.sh
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
  -i "color=c=0x807060:s=640x480:r=10:d=20,noise=alls=8:allf=t[wall];color=c=0x283040:s=80x320:r=10:d=20[figure];[wall][figure]overlay=x='mod(t*64,720)-80':y=160" \
  -c:v mjpeg -q:v 4 room.avi

cpu() {  # CPU seconds of the command
  /usr/bin/time -f "%U %S" -o time.txt "$@"
  awk '{ print $1 + $2 }' time.txt
}

decode="$(cpu ffmpeg -hide_banner -loglevel error -nostdin -threads 1 \
  -i room.avi -f null -)"
printf '%-48s %13s %13s %9s\n' format "CPU s/clip s" "bytes/clip s" "PSNR dB"
while IFS='|' read -r name extension arguments; do
  # shellcheck disable=SC2086
  seconds="$(cpu ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 \
    -i room.avi -threads 1 -pix_fmt yuv420p $arguments "out.$extension")"
  bytes="$(stat -c %s "out.$extension")"
  psnr="$(ffmpeg -hide_banner -nostdin -i "out.$extension" -i room.avi \
    -lavfi '[1:v]format=yuv420p[ref];[0:v][ref]psnr' -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.]*\).*/\1/p')"
  awk -v n="$name" -v s="$seconds" -v d="$decode" -v b="$bytes" -v q="$psnr" \
    'BEGIN { printf "%-48s %13.4f %13d %9.2f\n", n, (s - d) / 20, b / 20, q }'
done <<'FORMATS'
VP8 WebM (realtime, cpu-used 8, crf 20)|webm|-c:v libvpx -deadline realtime -cpu-used 8 -crf 20 -b:v 1M -lag-in-frames 0
VP8 WebM (oculix: realtime, cpu-used 8, crf 30)|webm|-c:v libvpx -deadline realtime -cpu-used 8 -crf 30 -b:v 1M -lag-in-frames 0
VP9 WebM (realtime, speed 8, crf 30)|webm|-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 30 -b:v 1M -lag-in-frames 0
VP9 WebM (realtime, speed 8, crf 40)|webm|-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 40 -b:v 1M -lag-in-frames 0
H.264 MP4 (libx264 ultrafast, crf 28)|mp4|-c:v libx264 -preset ultrafast -crf 28
H.264 MP4 (libx264 veryfast, crf 26)|mp4|-c:v libx264 -preset veryfast -crf 26
FORMATS
