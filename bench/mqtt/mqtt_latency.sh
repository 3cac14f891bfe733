#!/usr/bin/env bash
# The alarm over MQTT, timed: from the start of the on-alarm command to the
# motion ON message as a subscriber of the broker receives it, over ALARMS
# alarms; then the alarm itself (from the movement to the command's start)
# with the broker healthy and with the broker stalled (SIGSTOP), which must
# not differ.
#
# oculix runs on the fake modules (the sum comes from a file the script
# writes); a real mosquitto listens on a free loopback port; mosquitto_sub
# stamps each message's arrival, the command (`date`) its own start. All
# times are the wall clock of this machine. Movement lasts 0.3 s once every
# 11 s (an alarm ends 10 s after its last movement).
#
# Usage: bench/mqtt/mqtt_latency.sh BUILD_DIR [ALARMS]
#   BUILD_DIR  a build with oculix and tests/fakes/good
#   ALARMS     20 when not given (for each of the two halves)
set -euo pipefail
build="$(readlink -f "$1")"
alarms="${2:-20}"
work="$(mktemp -d)"
cleanup() {
  kill -CONT "${broker_pid:-}" 2>/dev/null || true
  kill "${oculix_pid:-}" "${sub_pid:-}" "${broker_pid:-}" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\nuser %s\n' \
  "$port" "$(id -un)" > "$work/mosquitto.conf"
/usr/sbin/mosquitto -c "$work/mosquitto.conf" 2> "$work/broker.err" &
broker_pid=$!
sleep 0.5

cp "$build/monitor/oculix" "$work/oculix"
cp "$build/tests/fakes/good/Lensmod.so" "$build/tests/fakes/good/Motiscope.so" "$work/"
mkdir -p "$work/Porthaven/public_html"
printf '#!/bin/sh\n' > "$work/Porthaven/Porthaven"
chmod +x "$work/Porthaven/Porthaven"
printf 'SOUND(OFF)\nONLOCKEXECUTE(date +%%s.%%N >> starts)\nMQTT(127.0.0.1,%s)\n' \
  "$port" > "$work/oculix.ini"
echo 0 > "$work/sums"

mosquitto_sub -h 127.0.0.1 -p "$port" -t 'oculix/+/motion' -F '%U %p' \
  > "$work/motion" &
sub_pid=$!

cd "$work"
FAKE_SUMS_FILE="$work/sums" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy \
  ./oculix > "$work/out" 2> "$work/err" &
oculix_pid=$!
for _ in $(seq 1 300); do
  grep -q "Starting up server-loop" "$work/out" && break
  sleep 0.1
done
sleep 1

alarm_round() {  # $1: the file the movement times go to
  for _ in $(seq 1 "$alarms"); do
    date +%s.%N >> "$1"
    echo 100000 > "$work/sums.new" && mv "$work/sums.new" "$work/sums"
    sleep 0.3
    echo 0 > "$work/sums.new" && mv "$work/sums.new" "$work/sums"
    sleep 10.7
  done
}
alarm_round "$work/moved-healthy"
cp "$work/starts" "$work/starts-healthy"
kill -STOP "$broker_pid"
alarm_round "$work/moved-stalled"
kill -CONT "$broker_pid"
touch closeoculixfile
wait "$oculix_pid" || true

python3 - "$work" <<'PY'
import statistics, sys
work = sys.argv[1]
def times(name):
    return [float(line.split()[0]) for line in open(f"{work}/{name}") if line.strip()]
starts = times("starts")
healthy_starts = times("starts-healthy")
stalled_starts = starts[len(healthy_starts):]
ons = [float(l.split()[0]) for l in open(f"{work}/motion") if l.split()[1:] == ["ON"]]

def spread(name, values):
    ms = sorted(v * 1000 for v in values)
    if not ms:
        print(f"{name:46s} none measured")
        return
    print(f"{name:46s} n={len(ms):3d} median {statistics.median(ms):7.1f} ms"
          f"  worst {ms[-1]:7.1f} ms")

# Each alarm: the first command start and the first ON after its movement.
# The motion message may reach the subscriber before the command's shell
# has started `date`: a negative figure.
to_on, moved_to_on = [], []
for moved in times("moved-healthy"):
    start = next((s for s in healthy_starts if s >= moved), None)
    on = next((o for o in ons if o >= moved), None)
    if start is not None and on is not None and on - moved < 5:
        to_on.append(on - start)
        moved_to_on.append(on - moved)
spread("command start -> motion ON at the subscriber", to_on)
spread("movement -> motion ON at the subscriber", moved_to_on)
for label, moved_file, begun in (("healthy", "moved-healthy", healthy_starts),
                                 ("stalled", "moved-stalled", stalled_starts)):
    latencies = []
    for moved in times(moved_file):
        later = [s for s in begun if s >= moved]
        if later:
            latencies.append(later[0] - moved)
    spread(f"movement -> command start, broker {label}", latencies)
PY
