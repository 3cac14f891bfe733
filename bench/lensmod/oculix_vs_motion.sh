#!/usr/bin/env bash
# CPU and peak memory of oculix against Debian's motion daemon, one after
# the other on the same 640x480, 10 fps MJPEG stream served on loopback by
# ffmpeg, SECONDS each (after oculix armed; after motion's first second).
#
# Usage: bench/lensmod/oculix_vs_motion.sh INSTALL_DIR [CLIP] [SECONDS]
#   INSTALL_DIR  made by `cmake --install build --prefix INSTALL_DIR`
#   CLIP         any video; made 640x480, 10 fps MJPEG for the stream.
#                Default: /work/shared/data/vtest.avi (people walking) when
#                it exists, else a noisy test pattern.
#   SECONDS      60 when not given
# Installs motion (apt-get) when it is missing: the bench's own set-up.
set -euo pipefail
install_dir="$(cd "$1" && pwd)"
clip="${2:-/work/shared/data/vtest.avi}"
seconds="${3:-60}"
work="$(mktemp -d)"
server_pid="" oculix_pid="" motion_pid=""
cleanup() {
  [ -z "$server_pid" ] || stop_serving
  for pid in $oculix_pid $motion_pid; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  if declare -F stop_porthaven >/dev/null; then
    stop_porthaven "$work/oculix/Porthaven"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# stop_porthaven, free_port, cpu_seconds, peak_rss_mb, ensure_motion,
# start_motion, wait_armed
source "$(dirname "$0")/bench_helpers.sh"
ensure_motion

stream="$work/stream.avi"
if [ -f "$clip" ]; then
  ffmpeg -nostdin -loglevel error -y -i "$clip" \
    -vf 'scale=640:480,fps=10' -c:v mjpeg -pix_fmt yuvj422p -q:v 5 -an "$stream"
else
  echo "-- $clip missing: a noisy test pattern instead"
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i 'testsrc2=s=640x480:r=10:d=60,noise=alls=6:allf=t' \
    -c:v mjpeg -pix_fmt yuvj422p -q:v 5 "$stream"
fi

port="$(free_port)"
url="http://127.0.0.1:$port/cam.mjpg"
# ffmpeg's server ends with its one client: started again for every
# connection (motion probes the stream before it reads it).
serve() {
  (while true; do
    ffmpeg -nostdin -loglevel quiet -re -stream_loop -1 -i "$stream" \
      -c:v copy -f mpjpeg -listen 1 "$url" || sleep 0.1
  done) &
  server_pid=$!
}
stop_serving() {
  pkill -P "$server_pid" 2>/dev/null || true
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  pkill -P "$server_pid" 2>/dev/null || true
  server_pid=""
}

# Prints "CPU% PEAK_MB" for process $1 over $seconds.
measure() {
  local pid="$1" before after start end
  before="$(cpu_seconds "$pid")"
  start="$(date +%s.%N)"
  sleep "$seconds"
  after="$(cpu_seconds "$pid")"
  end="$(date +%s.%N)"
  awk -v a="$after" -v b="$before" -v s="$start" -v e="$end" -v m="$(peak_rss_mb "$pid")" \
    'BEGIN { printf "%.2f %s\n", 100 * (a - b) / (e - s), m }'
}

# oculix, in a copy of the installation folder.
cp -r "$install_dir" "$work/oculix"
cat > "$work/oculix/oculix.ini" <<INI
PORTHAVEN(127.0.0.1,$(free_port))
SOUND(OFF)
INI
serve
(cd "$work/oculix" && LENSMOD_SOURCE="$url" SDL_AUDIODRIVER=dummy \
  exec ./oculix > "$work/oculix.out" 2> "$work/oculix.err") &
oculix_pid=$!
wait_armed "$oculix_pid" "$work/oculix.out" "$work/oculix.err"
sleep 1
read -r oculix_cpu oculix_rss < <(measure "$oculix_pid")
(cd "$work/oculix" && ./oculixstop >/dev/null 2>&1 || true)
for _ in $(seq 1 100); do kill -0 "$oculix_pid" 2>/dev/null || break; sleep 0.1; done
kill "$oculix_pid" 2>/dev/null || true
wait "$oculix_pid" 2>/dev/null || true
oculix_pid=""
stop_porthaven "$work/oculix/Porthaven"
stop_serving

# motion, default detection, nothing written, no web ports.
serve
start_motion "$work/motion" "$url"
sleep 3
kill -0 "$motion_pid" 2>/dev/null || {
  echo "motion did not start:" >&2
  cat "$work/motion/motion.out" "$work/motion/motion.log" >&2
  exit 1
}
read -r motion_cpu motion_rss < <(measure "$motion_pid")

echo "stream: 640x480, 10 fps MJPEG on loopback, ${seconds} s each"
printf "oculix: %5.2f %% of one core, peak RSS %s MB\n" "$oculix_cpu" "$oculix_rss"
printf "motion: %5.2f %% of one core, peak RSS %s MB\n" "$motion_cpu" "$motion_rss"
awk -v o="$oculix_cpu" -v m="$motion_cpu" 'BEGIN { printf "ratio oculix/motion CPU: %.2fx (goal: at most 0.5x)\n", o / m }'
