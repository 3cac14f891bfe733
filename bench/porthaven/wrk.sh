#!/usr/bin/env bash
# Requests per second for the snapshot over 100 keep-alive connections with
# wrk, from Porthaven and, when nginx is installed, from nginx serving the
# same folder. A benchmark, not a test: it prints numbers and checks nothing.
#
#   bench/porthaven/wrk.sh [PATH/TO/Porthaven]   (default: build/porthaven/Porthaven)
#
# Environment: DURATION (default 10s), CONNECTIONS (100), THREADS (2),
# PORT (18181; nginx gets PORT+1), SCHEME (http; https serves both with a
# self-signed certificate made by Porthaven --make-certificate), PICTURE
# (640x480: the size of the snapshot, a JPEG of ffmpeg's test pattern).
set -euo pipefail
cd "$(dirname "$0")/../.."

program="${1:-build/porthaven/Porthaven}"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-100}"
threads="${THREADS:-2}"
port="${PORT:-18181}"
scheme="${SCHEME:-http}"
nginx_port=$((port + 1))

command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }
[ -x "$program" ] || { echo "no Porthaven at $program; build it first" >&2; exit 1; }

work="$(mktemp -d)"
porthaven_pid=""
nginx_pid=""
cleanup() {
  [ -n "$porthaven_pid" ] && kill "$porthaven_pid" 2>/dev/null && wait "$porthaven_pid" 2>/dev/null
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/Porthaven/public_html" "$work/nginx"
# nginx's workers run as an unprivileged user and must read the folder.
chmod 755 "$work"
cp "$program" "$work/Porthaven/Porthaven"
html="$work/Porthaven/public_html"
printf '<html><body><img src="cap.jpg"></body></html>' > "$html/index.html"
# A snapshot like the ones oculix writes: 640x480, libjpeg's default quality.
if command -v ffmpeg >/dev/null; then
  ffmpeg -loglevel error -f lavfi -i testsrc=size="${PICTURE:-640x480}" -frames:v 1 \
    -q:v 5 "$html/cap.jpg"
else
  head -c 45000 /dev/urandom > "$html/cap.jpg"
fi
nginx_listen="listen 127.0.0.1:$nginx_port;"
if [ "$scheme" = https ]; then
  "$work/Porthaven/Porthaven" --make-certificate >/dev/null
  chmod 644 "$work/Porthaven/porthaven.pem"  # nginx's workers read it too
  nginx_listen="listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/Porthaven/porthaven.crt;
    ssl_certificate_key $work/Porthaven/porthaven.pem;"
fi
echo "snapshot: $(stat -c %s "$html/cap.jpg") bytes over $scheme; $connections connections," \
  "$threads wrk threads, $duration; $(nproc) cores shared by wrk and the server"

wait_for_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nothing listens on port $1" >&2
  return 1
}

run_wrk() {  # name url
  local output rate
  output="$(wrk -t"$threads" -c"$connections" -d"$duration" --latency "$2")"
  echo "---- $1"
  echo "$output"
  rate="$(awk '/^Requests\/sec:/ {print $2}' <<<"$output")"
  if grep -q "Non-2xx" <<<"$output"; then rate="$rate (with errors)"; fi
  results+=("$(printf '%-10s %12s requests/s' "$1" "$rate")")
}

results=()
(cd "$work/Porthaven" && exec ./Porthaven 127.0.0.1 "$port" >/dev/null) &
porthaven_pid=$!
wait_for_port "$port"
run_wrk Porthaven "$scheme://127.0.0.1:$port/cap.jpg"

if command -v nginx >/dev/null; then
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  types { text/html html; image/jpeg jpg; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    $nginx_listen
    root $html;
    location / { add_header Cache-Control no-cache; }
  }
}
CONF
  nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  nginx_pid=$!
  wait_for_port "$nginx_port"
  run_wrk nginx "$scheme://127.0.0.1:$nginx_port/cap.jpg"
else
  results+=("nginx      not installed (apt-get install nginx to compare)")
fi

echo "----"
printf '%s\n' "${results[@]}"
