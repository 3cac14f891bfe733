#!/usr/bin/env bash
# What the live view costs the monitor: oculix's CPU (user + system, % of
# one core) on the demo scene with 0, 1 and 10 viewers of /live.mjpg, each
# measured over SECONDS after the viewers settled. The demo scene has no
# JPEG of its own, so a watched frame is encoded: the dearest case.
#
# Usage: bench/live/monitor_cpu.sh INSTALL_DIR [SECONDS]
#   INSTALL_DIR  a folder made by cmake --install (copied, not changed)
set -euo pipefail
install="$(readlink -f "$1")"
seconds="${2:-20}"
work="$(mktemp -d)"
viewers=()
cleanup() {
  kill "${viewers[@]}" 2>/dev/null || true
  [ -z "${oculix_pid:-}" ] || kill "$oculix_pid" 2>/dev/null || true
  [ ! -f "$work/oculix/Porthaven/Porthaven.pid" ] ||
    kill "$(cat "$work/oculix/Porthaven/Porthaven.pid")" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp -a "$install" "$work/oculix"
cd "$work/oculix"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
printf 'SOUND(OFF)\nPORTHAVEN(127.0.0.1,%s)\n' "$port" > oculix.ini
LENSMOD_SOURCE=demo SDL_AUDIODRIVER=dummy ./oculix > out 2> err &
oculix_pid=$!
for _ in $(seq 1 300); do
  grep -q "Starting up server-loop" out && break
  sleep 0.1
done

ticks() { awk '{print $14 + $15}' "/proc/$oculix_pid/stat"; }
hz="$(getconf CLK_TCK)"
for count in 0 1 10; do
  kill "${viewers[@]}" 2>/dev/null || true
  viewers=()
  for _ in $(seq 1 "$count"); do
    curl -s -o /dev/null "http://127.0.0.1:$port/live.mjpg" &
    viewers+=($!)
  done
  sleep 3
  before="$(ticks)"
  sleep "$seconds"
  after="$(ticks)"
  python3 -c "print(f'{$count:3d} viewers: oculix {100.0 * ($after - $before) / $hz / $seconds:5.2f} % of a core')"
done
