#!/usr/bin/env bash
# CPU and memory of oculix on an H.264 RTSP camera against FFmpeg only
# decoding the same stream and Debian's motion daemon, one after the other
# on the same loopback RTSP server (lensmod/testing/rtsp_server.py):
#
#   pair:  oculix watching the 640x360 substream with the 1920x1080 main
#          stream recorded (LENSMOD_RECORD), against
#          `ffmpeg -rtsp_transport tcp -i SUBSTREAM -f null -` and motion
#          on the substream (when installed);
#   1080p: oculix watching the 1920x1080 main stream alone, against
#          `ffmpeg -rtsp_transport tcp -i MAIN -f null -`.
#
# Both streams are the same footage (CLIP, people walking by default) at
# 10 fps with a key frame every 2 seconds, encoded by x264 beforehand as a
# camera's would be (main 4 Mbit/s, substream 512 kbit/s) and served as
# they are, so the server encodes nothing while the others are measured.
# Each figure is the median of RUNS runs of SECONDS seconds (oculix
# measured once armed): CPU % of one core (user + system, every thread),
# resident memory at the end of the run (peak in brackets), and beside it
# PSS (shared pages split among the processes that map them) and USS
# (pages no other process maps), from /proc/PID/smaps_rollup. RSS counts
# every page of the shared libraries a process touched, FFmpeg's tree of
# codec libraries included, even where other processes share them.
#
# Usage: bench/lensmod/oculix_rtsp.sh INSTALL_DIR [SECONDS] [RUNS] [CLIP]
#   INSTALL_DIR  made by `cmake --install build --prefix INSTALL_DIR`
#   SECONDS      30 when not given; RUNS 3 when not given
#   CLIP         /work/shared/data/vtest.avi when it exists, else a noisy
#                test pattern
# Needs the test profile's GStreamer packages (scripts/deps.d/test/rtsp.txt);
# motion only when installed (apt-get install motion).
set -euo pipefail
install_dir="$(cd "$1" && pwd)"
seconds="${2:-30}"
runs="${3:-3}"
clip="${4:-/work/shared/data/vtest.avi}"
here="$(cd "$(dirname "$0")" && pwd)"
server_script="$here/../../lensmod/testing/rtsp_server.py"
work="$(mktemp -d)"
server_pid="" pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  stop_porthaven "$work/oculix/Porthaven"
  rm -rf "$work"
}
trap cleanup EXIT
# stop_porthaven, free_port, cpu_seconds, peak_rss_mb, rss_mb, pss_mb,
# uss_mb, wait_armed
source "$here/bench_helpers.sh"

echo "-- encoding the camera's two streams" >&2
input=(-stream_loop 1 -i "$clip")
[ -f "$clip" ] || input=(-f lavfi -i 'testsrc2=s=768x576:r=10:d=160,noise=alls=6:allf=t')
# shellcheck disable=SC2086 # the words are ffmpeg's arguments
for stream in "main 1920:1080 4M" "sub 640:360 512k"; do
  set -- $stream
  ffmpeg -nostdin -loglevel error -y "${input[@]}" -vf "scale=$2,fps=10" \
    -c:v libx264 -preset veryfast -profile:v main -g 20 -b:v "$3" \
    -pix_fmt yuv420p -an "$work/$1.mp4"
done
/usr/bin/python3 "$server_script" 0 "/main=file:$work/main.mp4" \
  "/sub=file:$work/sub.mp4" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 300); do
  grep -q "^ready" "$work/server.out" && break
  sleep 0.1
done
port="$(awk '/^ready/ {print $2}' "$work/server.out")"
[ -n "$port" ] || { cat "$work/server.err" >&2; exit 1; }
main="rtsp://127.0.0.1:$port/main"
sub="rtsp://127.0.0.1:$port/sub"

# Prints "CPU% RSS_MB PEAK_MB PSS_MB USS_MB" for process $1 over $seconds.
measure() {
  local p="$1" before after start end
  before="$(cpu_seconds "$p")"
  start="$(date +%s.%N)"
  sleep "$seconds"
  after="$(cpu_seconds "$p")"
  end="$(date +%s.%N)"
  awk -v a="$after" -v b="$before" -v s="$start" -v e="$end" \
    -v r="$(rss_mb "$p")" -v m="$(peak_rss_mb "$p")" \
    -v pss="$(pss_mb "$p")" -v uss="$(uss_mb "$p")" \
    'BEGIN { printf "%.2f %s %s %s %s\n", 100 * (a - b) / (e - s), r, m, pss, uss }'
}

stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}

cp -r "$install_dir" "$work/oculix"
# oculix SOURCE [RECORD] SIZE: one run measured once armed.
run_oculix() {
  local source="$1" record="$2" size="$3"
  cat >"$work/oculix/oculix.ini" <<INI
PORTHAVEN(127.0.0.1,$(free_port))
SOUND(OFF)
VIDEOSIZE($size)
INI
  (cd "$work/oculix" && LENSMOD_SOURCE="$source" LENSMOD_RECORD="$record" \
    SDL_AUDIODRIVER=dummy exec ./oculix >"$work/oculix.out" 2>"$work/oculix.err") &
  pid=$!
  wait_armed "$pid" "$work/oculix.out" "$work/oculix.err"
  sleep 1
  measure "$pid"
  (cd "$work/oculix" && ./oculixstop >/dev/null 2>&1) || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  stop
  stop_porthaven "$work/oculix/Porthaven"
}

run_ffmpeg() {
  ffmpeg -nostdin -loglevel error -rtsp_transport tcp -i "$1" -f null - \
    >/dev/null 2>&1 &
  pid=$!
  sleep 3
  measure "$pid"
  stop
}

run_motion() {
  mkdir -p "$work/motion"
  cat >"$work/motion/motion.conf" <<CONF
daemon off
setup_mode off
log_level 1
log_file $work/motion/motion.log
target_dir $work/motion
netcam_url $1
netcam_use_tcp on
width 640
height 360
framerate 10
picture_output off
movie_output off
webcontrol_port 0
stream_port 0
CONF
  motion -n -c "$work/motion/motion.conf" >"$work/motion/motion.out" 2>&1 &
  pid=$!
  sleep 5
  measure "$pid"
  stop
}

# The median of the runs of column $1 of file $2.
median() {
  awk -v c="$1" '{print $c}' "$2" | sort -n |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}
line() {
  printf "%-58s %6.2f %% of a core, RSS %5.1f MB (peak %5.1f), PSS %5.1f, USS %5.1f\n" \
    "$1" "$(median 1 "$2")" "$(median 2 "$2")" "$(median 3 "$2")" \
    "$(median 4 "$2")" "$(median 5 "$2")"
}

for run in $(seq 1 "$runs"); do
  echo "-- run $run of $runs" >&2
  run_oculix "$sub" "$main" 640,360 >>"$work/pair.oculix"
  run_ffmpeg "$sub" >>"$work/pair.ffmpeg"
  if command -v motion >/dev/null; then run_motion "$sub" >>"$work/pair.motion"; fi
  run_oculix "$main" "" 640,480 >>"$work/main.oculix"
  run_ffmpeg "$main" >>"$work/main.ffmpeg"
done

echo "loopback RTSP (GStreamer), H.264 at 10 fps of $clip; median of $runs runs of $seconds s"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
line "oculix: 640x360 substream, 1920x1080 main stream recorded" "$work/pair.oculix"
line "ffmpeg: decoding the 640x360 substream" "$work/pair.ffmpeg"
[ ! -s "$work/pair.motion" ] || line "motion: 640x360 substream" "$work/pair.motion"
line "oculix: 1920x1080 stream alone (frames of 640x480)" "$work/main.oculix"
line "ffmpeg: decoding the 1920x1080 stream" "$work/main.ffmpeg"
awk -v o="$(median 1 "$work/pair.oculix")" -v f="$(median 1 "$work/pair.ffmpeg")" \
  'BEGIN { printf "substream: oculix/ffmpeg CPU %.2fx (goal: at most 1.3x; RSS goal 32 MB)\n", o / f }'
awk -v o="$(median 1 "$work/main.oculix")" -v f="$(median 1 "$work/main.ffmpeg")" \
  'BEGIN { printf "1080p: oculix/ffmpeg CPU %.2fx (goal: at most 1.15x; RSS goal 48 MB)\n", o / f }'
