#!/usr/bin/env bash
# A normal viewer's fetch latency (p50, p99) while 500 idle and 200
# slowloris connections are held against the server, for Porthaven and
# beside it an earlier Porthaven build (PREVIOUS=path) and nginx with its
# built-in defaults when installed. A benchmark, not a test: it prints
# numbers and checks nothing. Loopback only; each server takes
# about FETCHES/2 + 12 seconds.
#
#   bench/porthaven/slowloris.sh [PATH/TO/Porthaven]   (default: build/porthaven/Porthaven)
#
# A Windows build (PATH/TO/Porthaven.exe, from scripts/build-windows) runs
# under Wine, in a Wine prefix of its own.
#
# Environment: PREVIOUS (another Porthaven program to compare), IDLE (500),
# SLOW (200), FETCHES (40), PORT (18191; the others follow),
# ATTACKER (127.0.0.2: the attack comes from another address than the
# viewer, as it would on a network; 127.0.0.1 puts both on one address).
set -euo pipefail
cd "$(dirname "$0")/../.."

program="${1:-build/porthaven/Porthaven}"
port="${PORT:-18191}"
[ -f "$program" ] || { echo "no Porthaven at $program; build it first" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
wine=""
if [[ "$program" == *.exe ]]; then
  wine="$(command -v wine64 || command -v wine)"
  export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;mscoree=d;mshtml=d"
  "$wine" wineboot -i >/dev/null 2>&1
fi
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  if [ -n "$wine" ]; then wineserver -k >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

wait_for_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

# Makes an installation folder $1 with program $2 and the page and snapshot.
install() {
  mkdir -p "$1/Porthaven/public_html"
  cp "$2" "$1/Porthaven/$(basename "$2" | sed 's/^[^.]*/Porthaven/')"
  printf '<html><body><img src="cap.jpg"></body></html>' >"$1/Porthaven/public_html/index.html"
  if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -f lavfi -i testsrc=size=640x480 -frames:v 1 \
      -q:v 5 "$1/Porthaven/public_html/cap.jpg"
  else
    head -c 45000 /dev/urandom >"$1/Porthaven/public_html/cap.jpg"
  fi
}

# Attacks the server on port $2 and meanwhile times a viewer's fetches of
# the snapshot with curl, each on a fresh connection, 10 s at most each.
attack() {  # label port
  local fetches="${FETCHES:-40}" times="$work/times-$2" attacker
  python3 bench/porthaven/slowloris.py 127.0.0.1 "$2" --label "$1" \
    --idle "${IDLE:-500}" --slow "${SLOW:-200}" \
    --attacker "${ATTACKER:-127.0.0.2}" --seconds $((fetches / 2 + 12)) &
  attacker=$!
  sleep 6  # every attack connection open, the first silence timeouts past
  : >"$times"
  for _ in $(seq "$fetches"); do
    curl -s -o /dev/null --max-time 10 -w '%{http_code} %{time_total}\n' \
      "http://127.0.0.1:$2/cap.jpg" >>"$times" || true
    sleep 0.4
  done
  wait "$attacker"
  local ok failed
  ok="$(awk '$1 == 200 { print $2 * 1000 }' "$times" | sort -n)"
  failed="$(awk '$1 != 200' "$times" | wc -l)"
  if [ -z "$ok" ]; then
    printf '%-20s no fetch succeeded, %d failed\n' "$1" "$failed"
    return
  fi
  awk -v label="$1" -v failed="$failed" '
    { ms[NR] = $1 }
    END {
      p99 = int(NR * 0.99 + 0.999)
      printf "%-20s fetch p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  failed %d/%d\n",
        label, ms[int((NR + 1) / 2)], ms[p99], ms[NR], failed, NR + failed
    }' <<<"$ok"
}

serve_porthaven() {  # label program port
  install "$work/$1" "$2"
  if [[ "$2" == *.exe ]]; then
    (cd "$work/$1/Porthaven" && exec "$wine" Porthaven.exe 127.0.0.1 "$3" >/dev/null 2>&1) &
  else
    (cd "$work/$1/Porthaven" && ulimit -n 4096 2>/dev/null; exec ./Porthaven 127.0.0.1 "$3" >/dev/null 2>&1) &
  fi
  pids+=($!)
  wait_for_port "$3"
  attack "$1" "$3"
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
}

echo "attack: ${IDLE:-500} idle + ${SLOW:-200} slowloris connections from ${ATTACKER:-127.0.0.2}," \
  "viewer on 127.0.0.1; $(nproc) cores shared by all"
serve_porthaven Porthaven "$program" "$port"
if [ -n "${PREVIOUS:-}" ]; then
  serve_porthaven "Porthaven-previous" "$PREVIOUS" $((port + 1))
fi
if command -v nginx >/dev/null; then
  mkdir -p "$work/nginx"
  install "$work/nginx" "$program"
  # Nothing tuned: nginx's compiled-in defaults (one worker, 512 connections).
  cat >"$work/nginx/nginx.conf" <<CONF
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$((port + 2));
    root $work/nginx/Porthaven/public_html;
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' 2>/dev/null &
  pids+=($!)
  wait_for_port $((port + 2))
  attack "nginx (defaults)" $((port + 2))
fi
