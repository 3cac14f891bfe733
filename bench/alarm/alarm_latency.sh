#!/usr/bin/env bash
# Alarm latency of an oculix binary: from the motion module's verdict on the
# first moving frame to the start of the on-alarm command. The fake motion
# module reads its sum from a file: strace stamps that read on oculix's main
# thread; the command, `date`, stamps its own start. Both are wall-clock
# times; the command's shell and `date` add the same constant to every
# binary measured. Movement is switched on for 0.3 s
# once every 11 s (the command runs at most once every 10 s of an alarm),
# ALARMS times; the figures are the spread of the first response after each
# switch.
#
# Usage: bench/alarm/alarm_latency.sh OCULIX FAKES_DIR [ALARMS]
#   OCULIX     the oculix program to measure (of any build)
#   FAKES_DIR  a build's tests/fakes/good (the fake camera and motion
#              modules)
#   ALARMS     12 when not given
set -euo pipefail
oculix="$(readlink -f "$1")"
fakes="$(readlink -f "$2")"
alarms="${3:-12}"
work="$(mktemp -d)"
trap 'kill "${oculix_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

cp "$oculix" "$work/oculix"
cp "$fakes/Lensmod.so" "$fakes/Motiscope.so" "$work/"
mkdir -p "$work/Porthaven/public_html"
printf '#!/bin/sh\n' > "$work/Porthaven/Porthaven"
chmod +x "$work/Porthaven/Porthaven"
printf 'SOUND(OFF)\nONLOCKEXECUTE(date +%%s.%%N >> starts)\n' > "$work/oculix.ini"
echo 0 > "$work/sums"

cd "$work"
FAKE_SUMS_FILE="$work/sums" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy \
  strace -ttt -e trace=read -e signal=none -o "$work/trace" \
  ./oculix > "$work/out" 2> "$work/err" &
oculix_pid=$!
for _ in $(seq 1 300); do
  grep -q "Starting up server-loop" "$work/out" && break
  sleep 0.1
done
for _ in $(seq 1 "$alarms"); do
  echo 100000 > "$work/sums.new" && mv "$work/sums.new" "$work/sums"
  sleep 0.3
  echo 0 > "$work/sums.new" && mv "$work/sums.new" "$work/sums"
  sleep 10.7
done
touch closeoculixfile
wait "$oculix_pid" || true

# The first read of "100000" after a read of "0", and the first start of
# the command after it.
python3 - "$work/trace" "$work/starts" <<'PY'
import bisect, re, statistics, sys
calm = True
switches = []
for line in open(sys.argv[1]):
    fields = line.split(None, 1)
    if len(fields) < 2 or not fields[1].startswith('read('):
        continue
    when, call = float(fields[0]), fields[1]
    if re.search(r'"0\\n"', call):
        calm = True
    elif re.search(r'"100000\\n"', call):
        if calm:
            switches.append(when)
        calm = False
starts = sorted(float(line) for line in open(sys.argv[2]))
latencies = []
for switch in switches:
    i = bisect.bisect_left(starts, switch)
    if i < len(starts):
        latencies.append((starts[i] - switch) * 1000)
if not latencies:
    sys.exit("no alarm measured")
latencies.sort()
q = lambda p: latencies[min(len(latencies) - 1, int(p * len(latencies)))]
print(f"alarms {len(latencies)}  latency ms: median {statistics.median(latencies):.3f}"
      f"  p10 {q(0.1):.3f}  p90 {q(0.9):.3f}  min {latencies[0]:.3f}"
      f"  max {latencies[-1]:.3f}")
PY
