#!/usr/bin/env bash
# The measurement behind the clips' format: the same footage, held as JPEGs
# like the short memory holds them, encoded on one thread by the machine's
# FFmpeg into each candidate format. Prints, per candidate, the CPU seconds
# (user and system, the least of three runs, less the decoding alone) per
# second of clip, the bytes per second of clip, their share of the VP8
# clip's bytes, and the PSNR against the frames the encoder was given.
#
# Without FOOTAGE, 20 s of a room (640x480, 10 frames a second, sensor
# noise, a figure crossing it); any video FFmpeg reads may be given
# instead, e.g. OpenCV's vtest.avi (768x576, 10 frames a second, people
# walking).
#
# Usage: bench/alarm/clip_codecs.sh [FOOTAGE]
set -euo pipefail
footage="${1:+$(realpath "$1")}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

if [[ -n "$footage" ]]; then
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$footage" -an \
    -c:v mjpeg -q:v 4 memory.avi
else
  ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
    -i "color=c=0x807060:s=640x480:r=10:d=20,noise=alls=8:allf=t[wall];color=c=0x283040:s=80x320:r=10:d=20[figure];[wall][figure]overlay=x='mod(t*64,720)-80':y=160" \
    -c:v mjpeg -q:v 4 memory.avi
fi
seconds_long="$(ffprobe -v error -show_entries format=duration -of csv=p=0 \
  memory.avi)"

cpu() {  # the least CPU seconds of three runs of the command
  for _ in 1 2 3; do
    /usr/bin/time -f "%U %S" -o time.txt "$@"
    awk '{ print $1 + $2 }' time.txt
  done | sort -g | head -n 1
}

decode="$(cpu ffmpeg -hide_banner -loglevel error -nostdin -threads 1 \
  -i memory.avi -f null -)"
printf '%-56s %13s %13s %8s %9s\n' format "CPU s/clip s" "bytes/clip s" \
  "of VP8" "PSNR dB"
vp8_bytes=""
while IFS='|' read -r name extension arguments; do
  # shellcheck disable=SC2086
  seconds="$(cpu ffmpeg -hide_banner -loglevel error -nostdin -y -threads 1 \
    -i memory.avi -threads 1 -pix_fmt yuv420p -g 50 $arguments \
    "out.$extension")"
  bytes="$(stat -c %s "out.$extension")"
  vp8_bytes="${vp8_bytes:-$bytes}"  # the first line is today's VP8
  psnr="$(ffmpeg -hide_banner -nostdin -i "out.$extension" -i memory.avi \
    -lavfi '[1:v]format=yuv420p[ref];[0:v][ref]psnr' -f null - 2>&1 |
    sed -n 's/.*average:\([0-9.]*\).*/\1/p')"
  awk -v n="$name" -v s="$seconds" -v d="$decode" -v b="$bytes" \
    -v v="$vp8_bytes" -v q="$psnr" -v l="$seconds_long" \
    'BEGIN { printf "%-56s %13.4f %13d %8.2f %9.2f\n", n, (s - d) / l, b / l, b / v, q }'
done <<'FORMATS'
VP8 WebM (earlier oculix: realtime, cpu-used 8, crf 30)|webm|-c:v libvpx -deadline realtime -cpu-used 8 -crf 30 -b:v 1M -lag-in-frames 0
H.264 MP4 (oculix: libx264 ultrafast, baseline, crf 30)|mp4|-c:v libx264 -preset ultrafast -profile:v baseline -crf 30 -maxrate 1M -bufsize 2M -movflags +faststart
H.264 MP4 (libx264 superfast, tune psnr, crf 29)|mp4|-c:v libx264 -preset superfast -tune psnr -crf 29 -maxrate 1M -bufsize 2M -movflags +faststart
H.264 MP4 (libx264 veryfast, crf 26)|mp4|-c:v libx264 -preset veryfast -profile:v high -crf 26 -maxrate 1M -bufsize 2M -movflags +faststart
H.264 MP4 (libx264 veryfast, tune psnr, crf 28)|mp4|-c:v libx264 -preset veryfast -tune psnr -profile:v high -crf 28 -maxrate 1M -bufsize 2M -movflags +faststart
H.264 MP4 (libx264 veryfast, tune psnr, crf 29)|mp4|-c:v libx264 -preset veryfast -tune psnr -profile:v high -crf 29 -maxrate 1M -bufsize 2M -movflags +faststart
FORMATS
