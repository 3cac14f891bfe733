#!/usr/bin/env bash
# The build of the README's first command (scripts/demo's own steps, shared
# through scripts/lib/demo-build.sh): Release, no tests, no benches, warnings
# not fatal. Installed into a temporary folder, it must arm on the demo
# scene, keep an alarm picture, and end through oculixstop.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/demo-build.sh
started=$SECONDS

work="$(mktemp -d /tmp/oculix-demo.XXXXXX)"
oculix_pid=""
cleanup() {
  if [ -n "$oculix_pid" ]; then kill "$oculix_pid" 2>/dev/null || true; fi
  (cd "$work/oculix" 2>/dev/null && demo_stop_server) || true
  rm -rf "$work"
}
trap cleanup EXIT

demo_build build-demo "$work/oculix" >"$work/build.log" 2>&1 || {
  tail -n 60 "$work/build.log"
  echo "FAIL: the demo build failed" >&2
  exit 1
}
# A newcomer's build must be clean: warnings do not stop it, but CI does.
if grep -n "warning:" "$work/build.log"; then
  echo "FAIL: the demo build (Release) warns; mend the code it names" >&2
  exit 1
fi
# The demo build holds the programs and nothing made for tests.
test_only="$(find build-demo -name '*.a' | grep -E 'test|fake|scene' || true)"
if [ -n "$test_only" ]; then
  echo "FAIL: the demo build made test-only libraries:" $test_only >&2
  exit 1
fi

cd "$work/oculix"
# A free loopback port, so a machine that serves 8080 already still tests.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
sed -i "s/^PORTHAVEN(127\.0\.0\.1,8080)/PORTHAVEN(127.0.0.1,$port)/" oculix.ini
grep -q "^PORTHAVEN(127.0.0.1,$port)" oculix.ini || {
  echo "FAIL: the shipped oculix.ini has no PORTHAVEN(127.0.0.1,8080) line" >&2
  exit 1
}

LENSMOD_SOURCE=demo SDL_AUDIODRIVER=dummy ./oculix >"$work/stdout" 2>"$work/stderr" &
oculix_pid=$!

# wait_for WHAT SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local what="$1" seconds="$2"
  shift 2
  for _ in $(seq $((seconds * 10))); do
    "$@" && return 0
    if ! kill -0 "$oculix_pid" 2>/dev/null; then
      echo "FAIL: oculix ended while waiting for $what" >&2
      cat "$work/stdout" "$work/stderr" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "FAIL: no $what within $seconds s" >&2
  cat "$work/stdout" "$work/stderr" >&2
  exit 1
}
armed() { grep -q "Security is now active!" "$work/stdout"; }
alarm_picture() { compgen -G "Porthaven/public_html/alarms/*.jpg" >/dev/null; }
wait_for '"Security is now active!"' 60 armed
wait_for "alarm picture in alarms/" 120 alarm_picture

./oculixstop >"$work/stop.out" 2>&1 || {
  cat "$work/stop.out" >&2
  echo "FAIL: oculixstop failed" >&2
  exit 1
}
for _ in $(seq 100); do
  kill -0 "$oculix_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$oculix_pid" 2>/dev/null; then
  echo "FAIL: oculix still runs 10 s after oculixstop" >&2
  exit 1
fi
wait "$oculix_pid" || {
  echo "FAIL: oculix ended with exit code $? after oculixstop" >&2
  exit 1
}
oculix_pid=""
echo "demo build: armed, alarm picture kept, stopped ($((SECONDS - started)) s)"
