#!/usr/bin/env bash
# Time from SIGTERM to Porthaven's exit while 500 idle and 200 slowloris
# connections are held against it, RUNS times. A benchmark, not a test: it
# prints numbers and checks nothing. Loopback only; about 12 s a run.
#
#   bench/porthaven/stop.sh [PATH/TO/Porthaven]   (default: build/porthaven/Porthaven)
#
# Environment: RUNS (5), PORT (18471; one more each run).
set -euo pipefail
cd "$(dirname "$0")/../.."
program="$(realpath "${1:-build/porthaven/Porthaven}")"
[ -x "$program" ] || { echo "no Porthaven at $program; build it first" >&2; exit 1; }
port="${PORT:-18471}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Porthaven/public_html"
cp "$program" "$work/Porthaven/Porthaven"
echo page >"$work/Porthaven/public_html/index.html"

for run in $(seq "${RUNS:-5}"); do
  (cd "$work/Porthaven" && exec ./Porthaven 127.0.0.1 "$port" >/dev/null 2>&1) &
  server=$!
  for _ in $(seq 100); do [ -f "$work/Porthaven/Porthaven.pid" ] && break; sleep 0.05; done
  python3 bench/porthaven/slowloris.py 127.0.0.1 "$port" --seconds 10 >/dev/null &
  attack=$!
  sleep 7
  python3 - "$server" <<'PY'
import os, signal, sys, time
pid = int(sys.argv[1])
start = time.monotonic()
os.kill(pid, signal.SIGTERM)
while True:
    try:
        with open(f"/proc/{pid}/stat") as stat:
            if stat.read().split()[2] == "Z":
                break
    except FileNotFoundError:
        break
    time.sleep(0.0005)
print(f"stopped {(time.monotonic() - start) * 1000:.1f} ms after SIGTERM")
PY
  wait "$server" || true
  wait "$attack" || true
  port=$((port + 1))
done
