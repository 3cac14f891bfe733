#!/usr/bin/env bash
# A flood of requests without a password (wrk, 50 connections) against a
# Porthaven that requires one, while a slow browser logs in 10 times, each
# time answering its challenge a second later and then asking once more
# with the next count. Prints the flood's rate and what the browser was
# told: let in, stale=true, or refused. Beside it an earlier Porthaven
# build (PREVIOUS=path). A benchmark, not a test: it checks nothing.
# Loopback only; about DURATION seconds a server.
#
#   bench/porthaven/nonce_flood.sh [PATH/TO/Porthaven]   (default: build/porthaven/Porthaven)
#
# Environment: PREVIOUS, DELAY (1.0 s), LOGINS (10), DURATION (30),
# PORT (18291; the earlier build gets PORT+1).
set -euo pipefail
cd "$(dirname "$0")/../.."
program="${1:-build/porthaven/Porthaven}"
port="${PORT:-18291}"
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$program" ] || { echo "no Porthaven at $program; build it first" >&2; exit 1; }
work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

run() {  # label program port
  local dir="$work/$3" flood
  mkdir -p "$dir/Porthaven/public_html"
  cp "$2" "$dir/Porthaven/Porthaven"
  echo page >"$dir/Porthaven/public_html/index.html"
  echo pw | "$dir/Porthaven/Porthaven" --passwd alice >/dev/null 2>&1
  (cd "$dir/Porthaven" && exec ./Porthaven 127.0.0.1 "$3" >/dev/null 2>&1) &
  server=$!
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$3") 2>/dev/null && break
    sleep 0.05
  done
  wrk -t2 -c50 -d"${DURATION:-30}s" "http://127.0.0.1:$3/" >"$dir/wrk" 2>&1 &
  flood=$!
  sleep 2
  python3 bench/porthaven/nonce_flood.py "$3" --logins "${LOGINS:-10}" \
    --delay "${DELAY:-1.0}"
  wait "$flood"
  printf '%s: flood of %s requests/s without a password\n' "$1" \
    "$(awk '/^Requests\/sec:/ { print $2 }' "$dir/wrk")"
  kill "$server"; wait "$server" 2>/dev/null || true
  server=""
}

run Porthaven "$program" "$port"
if [ -n "${PREVIOUS:-}" ]; then
  run Porthaven-previous "$PREVIOUS" $((port + 1))
fi
