#!/usr/bin/env bash
# A normal viewer's fetch latency (p50, p99, max, failures) while slow
# clients are held against the server, for Porthaven and beside it an
# earlier Porthaven build (PREVIOUS=path) and nginx with its built-in
# defaults when installed, with the servers' load (CPU seconds, peak
# memory, peak open descriptors) over the fetches. A benchmark, not a
# test: it prints numbers and checks nothing. Loopback only.
#
#   bench/porthaven/slowloris.sh [PATH/TO/Porthaven]   (default: build/porthaven/Porthaven)
#
# A Windows build (PATH/TO/Porthaven.exe, from scripts/build-windows) runs
# under Wine, in a Wine prefix of its own.
#
# Environment: PREVIOUS (another Porthaven program to compare), IDLE (500)
# and SLOW (200) connections from each address of ATTACKERS (127.0.0.2;
# comma-separated: the attack comes from other addresses than the viewer's
# 127.0.0.1, as it would on a network), INTERVAL (2: seconds between a slow
# connection's header bytes), SCHEMES ("http"; "http https" adds the same
# over TLS), FETCHES (40), WARMUP (6 s before the first fetch;
# HTTPS_WARMUP for https, default WARMUP: the attacker completes its TLS
# handshakes a few at a time), PORT (18191; the others follow).
#
# CROWD=1 is the many-address attack: 5 addresses x 1,000 slow connections,
# over HTTP and HTTPS.
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ -n "${CROWD:-}" ]; then
  : "${ATTACKERS:=127.0.0.2,127.0.0.3,127.0.0.4,127.0.0.5,127.0.0.6}"
  : "${IDLE:=0}" "${SLOW:=1000}" "${SCHEMES:=http https}" "${WARMUP:=20}"
  : "${HTTPS_WARMUP:=60}"
fi
attackers="${ATTACKERS:-127.0.0.2}"
schemes="${SCHEMES:-http}"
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
# The command line of Porthaven program $1 in its folder: the Windows build
# under Wine.
porthaven_command() {
  if [[ "$1" == *.exe ]]; then echo "$wine Porthaven.exe"; else echo ./Porthaven; fi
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

# Makes an installation folder $1 with program $2, the page, the snapshot
# and, for https, a certificate.
install() {  # folder program scheme
  mkdir -p "$1/Porthaven/public_html"
  cp "$2" "$1/Porthaven/$(basename "$(porthaven_command "$2" | sed 's/.* //')")"
  printf '<html><body><img src="cap.jpg"></body></html>' >"$1/Porthaven/public_html/index.html"
  if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -f lavfi -i testsrc=size=640x480 -frames:v 1 \
      -q:v 5 "$1/Porthaven/public_html/cap.jpg"
  else
    head -c 45000 /dev/urandom >"$1/Porthaven/public_html/cap.jpg"
  fi
  if [ "$3" = https ]; then
    # shellcheck disable=SC2046
    (cd "$1/Porthaven" && $(porthaven_command "$2") --make-certificate >/dev/null)
    chmod 644 "$1/Porthaven/porthaven.pem"  # nginx's workers read it too
  fi
}

# CPU ticks (user + system) of the processes $@ and their children.
ticks() {
  local total=0 pid
  for pid in "$@" $(for p in "$@"; do pgrep -P "$p" || true; done); do
    [ -r "/proc/$pid/stat" ] || continue
    total=$((total + $(awk '{ print $14 + $15 }' "/proc/$pid/stat")))
  done
  echo "$total"
}

# Peak memory (KiB) and open descriptors of the processes $@ and their
# children, sampled every half second into $work/load until $work/done.
sample_load() {
  local rss fds pid all
  : >"$work/load"
  while [ ! -e "$work/done" ]; do
    rss=0 fds=0
    all="$* $(for p in "$@"; do pgrep -P "$p" || true; done)"
    for pid in $all; do
      [ -r "/proc/$pid/status" ] || continue
      rss=$((rss + $(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")))
      fds=$((fds + $(ls "/proc/$pid/fd" 2>/dev/null | wc -l)))
    done
    echo "$rss $fds" >>"$work/load"
    sleep 0.5
  done
}

# Attacks the server on port $2 and meanwhile times a viewer's fetches of
# the snapshot with curl, each on a fresh connection, 10 s at most each.
attack() {  # label port scheme server-pid
  local fetches="${FETCHES:-40}" times="$work/times-$2" attacker tls="" before after
  local warmup="${WARMUP:-6}"
  if [ "$3" = https ]; then
    tls="--tls"
    warmup="${HTTPS_WARMUP:-$warmup}"
  fi
  python3 bench/porthaven/slowloris.py 127.0.0.1 "$2" --label "$1" \
    --idle "${IDLE:-500}" --slow "${SLOW:-200}" --interval "${INTERVAL:-2}" \
    --attacker "$attackers" $tls \
    --seconds $((fetches / 2 + warmup + 6)) &
  attacker=$!
  sleep "$warmup"  # every attack connection open, the first timeouts past
  rm -f "$work/done"
  sample_load "$4" &
  local sampler=$!
  before="$(ticks "$4")"
  : >"$times"
  for _ in $(seq "$fetches"); do
    curl -sk -o /dev/null --max-time 10 -w '%{http_code} %{time_total}\n' \
      "$3://127.0.0.1:$2/cap.jpg" >>"$times" || true
    sleep 0.4
  done
  after="$(ticks "$4")"
  touch "$work/done"
  wait "$sampler"
  wait "$attacker"
  local ok failed load
  ok="$(awk '$1 == 200 { print $2 * 1000 }' "$times" | sort -n)"
  failed="$(awk '$1 != 200' "$times" | wc -l)"
  load="$(awk -v cpu="$(( (after - before) * 1000 / $(getconf CLK_TCK) ))" '
    { if ($1 > rss) rss = $1; if ($2 > fds) fds = $2 }
    END { printf "CPU %.1f s, peak RSS %.1f MiB, peak fds %d", cpu / 1000, rss / 1024, fds }' "$work/load")"
  if [ -z "$ok" ]; then
    printf '%-26s no fetch succeeded, %d failed; %s\n' "$1" "$failed" "$load"
    return
  fi
  awk -v label="$1" -v failed="$failed" -v load="$load" '
    { ms[NR] = $1 }
    END {
      p99 = int(NR * 0.99 + 0.999)
      printf "%-26s fetch p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  failed %d/%d; %s\n",
        label, ms[int((NR + 1) / 2)], ms[p99], ms[NR], failed, NR + failed, load
    }' <<<"$ok"
}

# A folder for label $1, without the blanks and brackets of the label.
folder() { echo "$work/$(tr -c 'A-Za-z0-9\n' '_' <<<"$1")"; }

serve_porthaven() {  # label program port scheme
  local dir
  dir="$(folder "$1")"
  install "$dir" "$2" "$4"
  # shellcheck disable=SC2046
  (cd "$dir/Porthaven" && exec $(porthaven_command "$2") 127.0.0.1 "$3" >/dev/null 2>&1) &
  pids+=($!)
  wait_for_port "$3"
  attack "$1" "$3" "$4" "${pids[-1]}"
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
}

serve_nginx() {  # label program port scheme
  local dir
  dir="$(folder "$1")"
  install "$dir" "$2" "$4"
  local listen="listen 127.0.0.1:$3;"
  if [ "$4" = https ]; then
    listen="listen 127.0.0.1:$3 ssl;
    ssl_certificate $dir/Porthaven/porthaven.crt;
    ssl_certificate_key $dir/Porthaven/porthaven.pem;"
  fi
  # Nothing tuned: nginx's compiled-in defaults (one worker, 512 connections).
  cat >"$dir/nginx.conf" <<CONF
pid $dir/nginx.pid;
error_log $dir/error.log;
events { }
http {
  access_log off;
  client_body_temp_path $dir/body;
  proxy_temp_path $dir/proxy;
  fastcgi_temp_path $dir/fastcgi;
  uwsgi_temp_path $dir/uwsgi;
  scgi_temp_path $dir/scgi;
  server {
    $listen
    root $dir/Porthaven/public_html;
  }
}
CONF
  nginx -c "$dir/nginx.conf" -g 'daemon off;' 2>/dev/null &
  pids+=($!)
  wait_for_port "$3"
  attack "$1" "$3" "$4" "${pids[-1]}"
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
}

count="$(tr ',' '\n' <<<"$attackers" | wc -l)"
echo "attack: ${IDLE:-500} idle + ${SLOW:-200} slow connections (a header byte every ${INTERVAL:-2} s)" \
  "from each of $count address(es) ($attackers), viewer on 127.0.0.1;" \
  "open-file limit $(ulimit -n); $(nproc) cores shared by all"
for scheme in $schemes; do
  serve_porthaven "Porthaven $scheme" "$program" "$port" "$scheme"
  if [ -n "${PREVIOUS:-}" ]; then
    serve_porthaven "Porthaven-previous $scheme" "$PREVIOUS" $((port + 1)) "$scheme"
  fi
  if command -v nginx >/dev/null; then
    serve_nginx "nginx $scheme (defaults)" "$program" $((port + 2)) "$scheme"
  fi
  port=$((port + 3))
done
