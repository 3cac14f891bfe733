#!/usr/bin/env bash
# Several cameras on one machine: CAMERAS installations of oculix, made
# with oculix-add-camera, each on its own loopback MJPEG camera (a 640x480
# still room at 10 fps, served by scripted_mjpeg_server.py). Once all are
# armed, for SECONDS: each oculix's CPU (all threads) and memory, their
# total, the decoding floor (decode_floor: the same picture decoded by
# libjpeg-turbo at the same pace, nothing else) and Debian's motion daemon
# on one more such camera, all in the same run. Then a person walks into
# camera 1 only, and the script shows which installations alarmed.
#
# Usage: bench/lensmod/oculix_many.sh INSTALL_DIR DECODE_FLOOR [CAMERAS] [SECONDS]
#   INSTALL_DIR   made by `cmake --install build --prefix INSTALL_DIR`
#   DECODE_FLOOR  the decode_floor program of the build (build/bench/lensmod)
#   CAMERAS       8 when not given; SECONDS 60
# Installs motion (apt-get) when it is missing: the bench's own set-up.
set -euo pipefail
install_dir="$(cd "$1" && pwd)"
decode_floor="$(realpath "$2")"
cameras="${3:-8}"
seconds="${4:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
pids=() server_pids=() motion_pid="" floor_pid=""
cleanup() {
  for pid in "${pids[@]}" "${server_pids[@]}" $motion_pid $floor_pid; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  for n in $(seq 1 "$cameras"); do
    stop_porthaven "$work/oculix/cameras/cam$n/Porthaven"
  done
  rm -rf "$work"
}
trap cleanup EXIT

# stop_porthaven, free_port, cpu_seconds, peak_rss_mb, rss_mb,
# ensure_motion, start_motion, wait_armed
source "$here/bench_helpers.sh"
ensure_motion

# The room, and the same with a dark box of a standing person's size.
ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=s=640x480:d=1' \
  -frames:v 1 -q:v 4 "$work/calm.jpg"
ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=s=640x480:d=1' \
  -vf 'drawbox=x=260:y=120:w=120:h=320:color=0x303848:t=fill' \
  -frames:v 1 -q:v 4 "$work/intruder.jpg"

# Camera N: its server, and its installation cameras/camN made by
# oculix-add-camera (its own port and settings), started as the service
# would start it: in its folder, with the camera's source.
cp -r "$install_dir" "$work/oculix"
for n in $(seq 1 "$cameras"); do
  port="$(free_port)"
  # Only camera 1's trigger is ever made: one walk-in, 2 s long.
  python3 "$here/scripted_mjpeg_server.py" "$port" "$work/calm.jpg" \
    "$work/intruder.jpg" "$work/trigger$n" "$work/sent$n.txt" 1 12 2 &
  server_pids+=($!)
  "$work/oculix/oculix-add-camera" "cam$n" "$(free_port)" \
    "http://127.0.0.1:$port/cam.mjpg" >/dev/null
  folder="$work/oculix/cameras/cam$n"
  printf 'SOUND(OFF)\nONLOCKEXECUTE(touch alarm-ran)\n' >>"$folder/oculix.ini"
  (cd "$folder" && LENSMOD_SOURCE="http://127.0.0.1:$port/cam.mjpg" \
    SDL_AUDIODRIVER=dummy exec ./oculix >oculix.out 2>oculix.err) &
  pids+=($!)
done
motion_port="$(free_port)"
python3 "$here/scripted_mjpeg_server.py" "$motion_port" "$work/calm.jpg" \
  "$work/intruder.jpg" "$work/no-trigger" "$work/sent-motion.txt" &
server_pids+=($!)

for n in $(seq 1 "$cameras"); do
  folder="$work/oculix/cameras/cam$n"
  wait_armed "${pids[$((n - 1))]}" "$folder/oculix.out" "$folder/oculix.err"
done
start_motion "$work/motion" "http://127.0.0.1:$motion_port/cam.mjpg"
sleep 3
kill -0 "$motion_pid" 2>/dev/null || {
  echo "motion did not start:" >&2
  cat "$work/motion/motion.out" "$work/motion/motion.log" >&2
  exit 1
}

# The measurement: every process over the same SECONDS.
"$decode_floor" "$work/calm.jpg" 10 "$seconds" >"$work/floor.txt" &
floor_pid=$!
declare -A before
for pid in "${pids[@]}" "$motion_pid"; do before[$pid]="$(cpu_seconds "$pid")"; done
read -r _ user nice system idle iowait irq softirq _ </proc/stat
busy_before=$((user + nice + system + irq + softirq))
all_before=$((busy_before + idle + iowait))
start="$(date +%s.%N)"
sleep "$seconds"
end="$(date +%s.%N)"
read -r _ user nice system idle iowait irq softirq _ </proc/stat
busy_after=$((user + nice + system + irq + softirq))
all_after=$((busy_after + idle + iowait))
wait "$floor_pid"
floor_pid=""
percent() {
  awk -v a="$(cpu_seconds "$1")" -v b="${before[$1]}" -v s="$start" -v e="$end" \
    'BEGIN { printf "%.2f", 100 * (a - b) / (e - s) }'
}

echo "$cameras cameras: 640x480, 10 fps MJPEG each on loopback; ${seconds} s, all at once"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) (shared with other work)"
total=0
for n in $(seq 1 "$cameras"); do
  pid="${pids[$((n - 1))]}"
  cpu="$(percent "$pid")"
  total="$(awk -v t="$total" -v c="$cpu" 'BEGIN { print t + c }')"
  printf "cam%-3s oculix: %5.2f %% of one core, RSS %s MB (peak %s MB)\n" \
    "$n" "$cpu" "$(rss_mb "$pid")" "$(peak_rss_mb "$pid")"
done
read -r floor _ <"$work/floor.txt"
motion_cpu="$(percent "$motion_pid")"
awk -v t="$total" -v n="$cameras" -v f="$floor" -v m="$motion_cpu" \
  -v mr="$(peak_rss_mb "$motion_pid")" 'BEGIN {
  printf "total of %d oculix: %.2f %% of one core, %.2f %% a camera\n", n, t, t / n
  printf "decoding floor (libjpeg-turbo, same picture, 10 fps): %.2f %% a camera; oculix %.2fx of it (goal: at most 1.25x)\n", f, t / n / f
  printf "motion daemon, one more such camera, same run: %.2f %% of one core, peak RSS %s MB; oculix %.2fx of it\n", m, mr, t / n / m
}'
awk -v b="$((busy_after - busy_before))" -v a="$((all_after - all_before))" \
  'BEGIN { printf "whole machine meanwhile: %.0f %% busy (all its work)\n", 100 * b / a }'

# A person walks into camera 1 for 2 s, 3 s after the trigger.
touch "$work/trigger1"
sleep 8
alarmed=""
for n in $(seq 1 "$cameras"); do
  [ -e "$work/oculix/cameras/cam$n/alarm-ran" ] && alarmed="$alarmed cam$n"
done
echo "a person walked into cam1; alarmed:${alarmed:- none}"
[ "$alarmed" = " cam1" ] && echo "only cam1 alarmed: yes" || echo "only cam1 alarmed: NO"
