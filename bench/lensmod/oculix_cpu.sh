#!/usr/bin/env bash
# CPU of the whole oculix process on a 640x480, 10 fps MJPEG stream served
# on loopback by ffmpeg, over SECONDS after it armed, with the modules of an
# installation folder.
#
# Usage: bench/lensmod/oculix_cpu.sh INSTALL_DIR [CLIP] [SECONDS]
#   INSTALL_DIR  made by `cmake --install build --prefix INSTALL_DIR`
#   CLIP         a 640x480, 10 fps MJPEG AVI; made from a test pattern when
#                not given (a real camera clip is more telling)
#   SECONDS      60 when not given
set -euo pipefail
install_dir="$(cd "$1" && pwd)"
clip="${2:-}"
seconds="${3:-60}"
work="$(mktemp -d)"
trap 'kill "${oculix_pid:-}" "${server_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

if [ -z "$clip" ]; then
  clip="$work/clip.avi"
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i 'testsrc2=s=640x480:r=10:d=60,noise=alls=6:allf=t' \
    -c:v mjpeg -pix_fmt yuvj422p -q:v 5 "$clip"
fi
clip="$(cd "$(dirname "$clip")" && pwd)/$(basename "$clip")"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
url="http://127.0.0.1:$port/cam.mjpg"

ffmpeg -nostdin -loglevel error -re -stream_loop -1 -i "$clip" -c:v copy \
  -f mpjpeg -listen 1 "$url" &
server_pid=$!

cd "$install_dir"
rm -f closeoculixfile
LENSMOD_SOURCE="$url" SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}" \
  ./oculix > "$work/out" 2> "$work/err" &
oculix_pid=$!
for _ in $(seq 1 600); do
  grep -q "Security is now active" "$work/out" && break
  kill -0 "$oculix_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "Security is now active" "$work/out"; then
  echo "oculix did not arm:" >&2
  cat "$work/out" "$work/err" >&2
  exit 1
fi
sleep 1

ticks="$(getconf CLK_TCK)"
snapshot() {
  for task in /proc/"$oculix_pid"/task/*; do
    echo "$(basename "$task") $(awk '{print $14 + $15}' "$task/stat") $(cat "$task/comm")"
  done | sort
}
snapshot > "$work/before"
start="$(date +%s.%N)"
sleep "$seconds"
snapshot > "$work/after"
end="$(date +%s.%N)"

join "$work/before" "$work/after" | awk -v ticks="$ticks" -v start="$start" -v end="$end" '
  BEGIN { wall = end - start }
  { used = ($4 - $2) / ticks; total += used
    printf "thread %-8s %-12s %5.2f %% of one core\n", $1, $3, 100 * used / wall }
  END { printf "oculix: %.2f %% of one core over %.1f s after arming\n", 100 * total / wall, wall }'
