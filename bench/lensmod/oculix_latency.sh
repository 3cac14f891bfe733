#!/usr/bin/env bash
# Alarm latency of oculix: a frozen 640x480 scene served as an MJPEG camera
# on loopback at 10 fps; after oculix armed, a person-sized box appears 6
# times, 12 s apart, 2 s each. Measures the time from the first intruder
# frame handed to the socket to the on-alarm command running. The command
# is a shell builtin writing a line into a FIFO, stamped with the wall
# clock by a listener as it arrives: no program start-up of the command's
# own is counted, only oculix's launch of it (both times are the same
# machine's wall clock).
#
# Usage: bench/lensmod/oculix_latency.sh INSTALL_DIR
set -euo pipefail
install_dir="$(cd "$1" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
server_pid="" oculix_pid="" listener_pid=""
cleanup() {
  kill $server_pid $oculix_pid $listener_pid 2>/dev/null || true
  stop_porthaven "$work/oculix/Porthaven"
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The room: a still test picture; the intruder: the same with a dark box of
# a standing person's size (120x320 of 640x480).
ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=s=640x480:d=1' \
  -frames:v 1 -q:v 4 "$work/calm.jpg"
ffmpeg -nostdin -loglevel error -y -f lavfi -i 'testsrc2=s=640x480:d=1' \
  -vf 'drawbox=x=260:y=120:w=120:h=320:color=0x303848:t=fill' \
  -frames:v 1 -q:v 4 "$work/intruder.jpg"

# stop_porthaven FOLDER, free_port, wait_armed PID OUT ERR
source "$(dirname "$0")/bench_helpers.sh"
port="$(free_port)"
python3 "$here/scripted_mjpeg_server.py" "$port" "$work/calm.jpg" \
  "$work/intruder.jpg" "$work/trigger" "$work/sent.txt" 6 12 2 &
server_pid=$!

mkfifo "$work/alarm.fifo"
python3 - "$work/alarm.fifo" "$work/alarms.txt" <<'PY' &
import os, sys, time
fifo = os.open(sys.argv[1], os.O_RDWR)  # never sees an end
log = open(sys.argv[2], "a", buffering=1)
pending = b""
while True:
    pending += os.read(fifo, 4096)
    while b"\n" in pending:
        _, pending = pending.split(b"\n", 1)
        log.write("%.6f\n" % time.time())
PY
listener_pid=$!

cp -r "$install_dir" "$work/oculix"
cat > "$work/oculix/oculix.ini" <<INI
PORTHAVEN(127.0.0.1,$(free_port))
SOUND(OFF)
ONLOCKEXECUTE(echo alarm >> $work/alarm.fifo)
INI
(cd "$work/oculix" && LENSMOD_SOURCE="http://127.0.0.1:$port/cam.mjpg" \
  SDL_AUDIODRIVER=dummy exec ./oculix > "$work/oculix.out" 2> "$work/oculix.err") &
oculix_pid=$!
wait_armed "$oculix_pid" "$work/oculix.out" "$work/oculix.err"
touch "$work/alarms.txt" "$work/trigger"
sleep $((3 + 6 * 12))

python3 - "$work/sent.txt" "$work/alarms.txt" <<'PY'
import statistics, sys
sent = [float(l) for l in open(sys.argv[1]) if l.strip()]
alarms = sorted(float(l) for l in open(sys.argv[2]) if l.strip())
latencies, missed = [], 0
for t in sent:
    after = [a for a in alarms if t <= a < t + 2.0]
    if after:
        latencies.append((after[0] - t) * 1000)
    else:
        missed += 1
print("events: %d, missed: %d" % (len(sent), missed))
print("latency ms: " + " ".join("%.1f" % l for l in latencies))
if latencies:
    print("median %.1f ms, worst %.1f ms (goal: median at most 10 ms, none missed)"
          % (statistics.median(latencies), max(latencies)))
PY

# The share of the shell itself: the same command line started the way
# oculix starts it (posix_spawn of /bin/sh -c), alone, 20 times.
python3 - "$work/shell.fifo" <<'PY'
import os, statistics, sys, time
os.mkfifo(sys.argv[1])
fifo = os.open(sys.argv[1], os.O_RDWR)
times = []
for _ in range(20):
    start = time.time()
    pid = os.posix_spawn("/bin/sh", ["/bin/sh", "-c", "echo alarm >> " + sys.argv[1]],
                         os.environ)
    os.read(fifo, 64)
    times.append((time.time() - start) * 1000)
    os.waitpid(pid, 0)
    time.sleep(0.05)
print("of which the shell starting the command alone: median %.1f ms (20 starts)"
      % statistics.median(times))
PY
echo "machine: load average $(cut -d' ' -f1-3 /proc/loadavg)"
