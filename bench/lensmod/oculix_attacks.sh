#!/usr/bin/env bash
# Peak memory (VmHWM) of oculix watching a broken or hostile HTTP camera on
# loopback, SECONDS each: calm, parts that do not decode, one part
# announcing 500 MB, and a part without boundary flooding at loopback speed
# (attacking_camera.py). Also says whether oculix showed grey (the stderr
# line of a lost camera).
#
# Usage: bench/lensmod/oculix_attacks.sh INSTALL_DIR [SECONDS]
set -euo pipefail
install_dir="$(cd "$1" && pwd)"
seconds="${2:-20}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
server_pid="" oculix_pid=""
cleanup() {
  kill $server_pid $oculix_pid 2>/dev/null || true
  wait 2>/dev/null || true
  if declare -F stop_porthaven >/dev/null; then
    stop_porthaven "$work/oculix/Porthaven"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=s=640x480:d=1' \
  -frames:v 1 -q:v 4 "$work/picture.jpg"
# stop_porthaven FOLDER, free_port
source "$(dirname "$0")/bench_helpers.sh"
for mode in calm garbage huge flood; do
  port="$(free_port)"
  python3 "$here/attacking_camera.py" "$port" "$work/picture.jpg" "$mode" &
  server_pid=$!
  rm -rf "$work/oculix"
  cp -r "$install_dir" "$work/oculix"
  printf 'PORTHAVEN(127.0.0.1,%s)\nSOUND(OFF)\n' "$(free_port)" > "$work/oculix/oculix.ini"
  (cd "$work/oculix" && LENSMOD_SOURCE="http://127.0.0.1:$port/cam.mjpg" \
    SDL_AUDIODRIVER=dummy exec ./oculix > "$work/out" 2> "$work/err") &
  oculix_pid=$!
  sleep "$seconds"
  peak="$(awk '/VmHWM/ {printf "%.1f MB", $2 / 1024}' "/proc/$oculix_pid/status")"
  lost="$(grep -c "Lensmod: lost" "$work/err" || true)"
  printf "%-8s peak %-10s lost-camera lines: %s\n" "$mode" "$peak" "$lost"
  (cd "$work/oculix" && ./oculixstop > /dev/null 2>&1 || true)
  sleep 1
  kill $oculix_pid $server_pid 2>/dev/null || true
  wait $oculix_pid $server_pid 2>/dev/null || true
  oculix_pid="" server_pid=""
  stop_porthaven "$work/oculix/Porthaven"
done
