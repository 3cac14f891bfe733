# Helpers shared by the Lensmod bench scripts; sourced, not run.
# shellcheck shell=bash

# oculix starts Porthaven and never stops it: ended here by its folder.
stop_porthaven() {
  local folder="$1" d
  for d in /proc/[0-9]*; do
    [ "$(readlink "$d/cwd" 2>/dev/null)" = "$folder" ] && kill "${d#/proc/}" 2>/dev/null || true
  done
}

# A free TCP port on loopback.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# CPU seconds (user + system, every thread) of process $1.
cpu_seconds() {
  awk -v ticks="$(getconf CLK_TCK)" '{print ($14 + $15) / ticks}' "/proc/$1/stat"
}
# Peak and current resident memory of process $1, in MB.
peak_rss_mb() {
  awk '/VmHWM/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"
}
rss_mb() {
  awk '/VmRSS/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"
}
# Proportional (PSS: shared pages split among their users) and unique (USS:
# pages no other process maps) memory of process $1, in MB, from
# /proc/PID/smaps_rollup.
pss_mb() {
  awk '/^Pss:/ {printf "%.1f", $2 / 1024}' "/proc/$1/smaps_rollup"
}
uss_mb() {
  awk '/^Private_(Clean|Dirty):/ {kb += $2} END {printf "%.1f", kb / 1024}' \
    "/proc/$1/smaps_rollup"
}

# Installs Debian's motion daemon when it is missing: the benches' own
# set-up for the comparison.
ensure_motion() {
  command -v motion >/dev/null && return 0
  echo "-- installing motion (Debian package) for the comparison"
  local sudo_cmd=""
  [ "$(id -u)" = 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get install -y -qq motion >/dev/null
}

# Starts motion in folder $1 on the MJPEG stream $2 (640x480, 10 fps),
# default detection, nothing written, no web ports; sets motion_pid.
start_motion() {
  local folder="$1" url="$2"
  mkdir -p "$folder"
  cat >"$folder/motion.conf" <<CONF
daemon off
setup_mode off
log_level 1
log_file $folder/motion.log
target_dir $folder
netcam_url $url
width 640
height 480
framerate 10
picture_output off
movie_output off
webcontrol_port 0
stream_port 0
CONF
  motion -n -c "$folder/motion.conf" >"$folder/motion.out" 2>&1 &
  # shellcheck disable=SC2034 # read by the caller
  motion_pid=$!
}

# Waits until the oculix of process $1, writing to $2 and $3, says it is
# armed; else shows what it said and ends the bench.
wait_armed() {
  local pid="$1" out="$2" err="$3"
  for _ in $(seq 1 900); do
    grep -q "Security is now active" "$out" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q "Security is now active" "$out" && return 0
  echo "oculix did not arm:" >&2
  cat "$out" "$err" >&2
  exit 1
}
