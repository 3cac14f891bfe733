#!/usr/bin/env bash
# The Windows installation under Wine: cross-builds it (scripts/build-windows)
# and runs a smoke suite of scripted scenarios with the real Windows
# programs. Each scenario runs once on Linux and once under Wine in a fresh
# copy of the installed folder; the two console transcripts must be the same
# apart from the platform names, and each must show what the scenario is
# about.
#
#   bash scripts/test.d/windows.sh
#
# Needs the packages and the deb-src entry of the windows profile
# (scripts/install-deps windows). The Linux side uses the build folder "build".
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$PWD"
# The version the banner shows: the project version of CMakeLists.txt.
version="$(sed -n 's/^project(Oculix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
started=$SECONDS
platform_failures=0

work="$(mktemp -d /tmp/oculix-windows.XXXXXX)"
wine_started=0
cleanup() {
  if [ "$wine_started" = 1 ]; then wineserver -k >/dev/null 2>&1 || true; fi
  stop_linux_servers
  rm -rf "$work"
}
# Programs of ours that a Linux scenario left running (the web server
# outlives oculix by design), found by their path inside our folder.
stop_linux_servers() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    pid="${exe#/proc/}"
    pid="${pid%/exe}"
    case "$(readlink "$exe" 2>/dev/null)" in
    "$work"/*) kill "$pid" 2>/dev/null || true ;;
    esac
  done
}
trap cleanup EXIT

echo "-- cross-building the Windows installation"
OCULIX_WINDOWS_CMAKE_ARGS="-DOCULIX_BUILD_FAKES=ON -DOCULIX_WERROR=ON" \
  scripts/build-windows build-windows >"$work/build-windows.log" 2>&1 || {
  tail -n 60 "$work/build-windows.log"
  exit 1
}
grep -E '^-- (libjpeg-turbo|gmp|nettle|gnutls|libmicrohttpd|dependencies|Windows installation|Windows installer)' \
  "$work/build-windows.log"
windows_install="$root/build-windows/Oculix"
windows_fakes="$root/build-windows/oculix/tests/fakes"
windows_checks="$root/build-windows/oculix/platform/win32"

echo "-- the module exports are undecorated"
# Exports of DLL $1, one name a line.
exports_of() {
  x86_64-w64-mingw32-objdump -p "$1" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/.*\] //p'
}
check_exports() {
  local module="$1" name
  shift
  for name in "$@"; do
    exports_of "$module" | grep -qx "$name" || {
      echo "FAIL: $module does not export $name undecorated:"
      exports_of "$module"
      exit 1
    }
  done
}
# The contract's functions of MODULE (CAMERA or MOTION) whose need is one of
# NEEDS, as the build read them from contract/module_symbols.h.
contract_listing="$root/build-windows/oculix/module_exports"
for module in CAMERA MOTION; do
  [ -s "$contract_listing/$module.txt" ] || {
    echo "FAIL: the build left no list of the contract's functions in $contract_listing"
    exit 1
  }
done
contract_exports() {
  awk -v needs=" $2 " 'index(needs, " " $1 " ") { print $2 }' \
    "$contract_listing/$1.txt"
}
# Our modules export every function of the contract; the fakes at least
# those oculix needs.
for modules in "$windows_install:Start Frame Optional" \
  "$windows_fakes/good:Start Frame"; do
  needs="${modules#*:}"
  modules="${modules%%:*}"
  # shellcheck disable=SC2046 # one name a word
  check_exports "$modules/Lensmod.dll" $(contract_exports CAMERA "$needs")
  # shellcheck disable=SC2046
  check_exports "$modules/Motiscope.dll" $(contract_exports MOTION "$needs")
done
for program in "$windows_install"/*.exe "$windows_install"/*.dll \
  "$windows_install"/Porthaven/*.exe; do
  if x86_64-w64-mingw32-objdump -p "$program" | grep -iE \
    'DLL Name: (libstdc|libgcc|libwinpthread)'; then
    echo "FAIL: $(basename "$program") needs a compiler runtime DLL"
    exit 1
  fi
done

echo "-- building the Linux installation"
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DOCULIX_WERROR=ON >"$work/build-linux.log" 2>&1
fi
cmake --build build -j "$(nproc)" >>"$work/build-linux.log" 2>&1 || {
  tail -n 40 "$work/build-linux.log"
  exit 1
}
cmake --install build --prefix "$work/linux-install" >/dev/null
linux_install="$work/linux-install"
linux_fakes="$root/build/tests/fakes"

echo "-- the Windows folder holds the Linux folder's files, as .exe and .dll"
layout() { (cd "$1" && find . -mindepth 1 | sort); }
# The systemd units, the camera-adding command and its reader of the
# settings are for Linux only.
if ! diff -u --label linux --label windows \
  <(layout "$linux_install" | grep -vx '\./oculix\(-system\)\?@\?\.service\|\./oculix-add-camera\|\./oculix-server-setting') \
  <(layout "$windows_install" | sed -e 's/\.exe$//' -e 's/\.dll$/.so/'); then
  echo "FAIL: the installation folders differ"
  exit 1
fi

echo "-- starting Wine"
wine="$(command -v wine64 || true)"
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
if [ -z "$wine" ]; then wine="$(command -v wine)"; fi
export WINEPREFIX="$work/wineprefix" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;winedbg.exe=d;winealsa.drv=d;winepulse.drv=d;winecoreaudio.drv=d;wineoss.drv=d;mscoree=d;mshtml=d"
export HOME="$work/home"
mkdir -p "$HOME" "$WINEPREFIX" "$work/run"
unset DISPLAY WAYLAND_DISPLAY
boot_started=$SECONDS
wine_started=1
wineserver -p >/dev/null 2>&1
"$wine" wineboot -i >/dev/null 2>&1
echo "   wineboot: $((SECONDS - boot_started)) s"

echo "-- the Win32 platform's own checks"
# Quoted arguments, the started program's folder, a command's environment
# and its end, files replaced whole, the instance marker, library errors.
mkdir -p "$work/checks"
cp "$windows_checks/win32_platform_check.exe" \
  "$windows_checks/echo_arguments.exe" "$work/checks"/
if ! (cd "$work/checks" && timeout 300 "$wine" win32_platform_check.exe \
  </dev/null 2>&1 | tr -d '\r' | sed 's/^/   /'; exit "${PIPESTATUS[0]}"); then
  echo "FAIL: the Win32 platform checks"
  platform_failures=1
fi
# Ctrl+C (SIGINT under Wine) sets the stop flag; a second one ends the
# program at once, with the exit code of a Ctrl+C ending (0xC000013A).
: >"$work/checks/watch.out"  # there before the first look at it
(cd "$work/checks" && exec "$wine" echo_arguments.exe --watch-stop \
  </dev/null >"$work/checks/watch.out" 2>&1) &
watcher=$!
watch_line() {
  local waited=0
  until tr -d '\r' <"$work/checks/watch.out" | grep -qx "$1"; do
    [ "$waited" -lt 300 ] || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}
watch_code=0
if watch_line watching && kill -INT "$watcher" &&
  watch_line "stop requested" && kill -INT "$watcher"; then
  for _ in $(seq 100); do
    kill -0 "$watcher" 2>/dev/null || break
    sleep 0.1
  done
fi
# Still there after 10 s (or never got so far): it failed.
kill "$watcher" 2>/dev/null || true
wait "$watcher" || watch_code=$?
if [ "$watch_code" != $((0xC000013A & 0xFF)) ]; then
  echo "FAIL: Ctrl+C twice: exit code $watch_code, output:"
  cat "$work/checks/watch.out"
  platform_failures=1
else
  echo "   Ctrl+C sets the stop flag; a second one ends at once"
fi

# ---------------------------------------------------------------------------
# Scenario helpers. $platform is "linux" or "windows"; $folder is the
# scenario's copy of the installation; $transcript collects the console
# output of every program run, each headed by "$ program" and closed by its
# exit code.

# Fresh copy of the installation for scenario $1 with the fake module set $2
# (a folder name under tests/fakes, "none", or "installed" for the real
# modules). Without the web server program unless "installed": only the
# full run starts one. Sets $folder and $transcript, and
# $install and $suffix of this platform.
make_folder() {
  local name="$1" fakes="$2" fake_dir
  if [ "$platform" = linux ]; then
    install="$linux_install" fake_dir="$linux_fakes" suffix=so
  else
    install="$windows_install" fake_dir="$windows_fakes" suffix=dll
  fi
  folder="$work/$platform/$name"
  transcript="$work/$platform/$name.transcript"
  mkdir -p "$folder"
  cp -r "$install"/. "$folder"/
  if [ "$fakes" != installed ]; then
    rm -f "$folder/Lensmod.$suffix" "$folder/Motiscope.$suffix" \
      "$folder/Porthaven/Porthaven" "$folder/Porthaven/Porthaven.exe"
  fi
  if [ "$fakes" != none ] && [ "$fakes" != installed ]; then
    cp "$fake_dir/$fakes"/* "$folder"/
  fi
  mkdir -p "$folder/Porthaven/public_html"
  : >"$transcript"
}

# The command line of program $1 on this platform.
program_command() {
  if [ "$platform" = linux ]; then
    echo "./$1"
  else
    echo "$wine $1.exe"
  fi
}

# Environment of every run: a lock folder of our own for the Linux instance
# marker, no sound device, the fake modules' call log; then the scenario's
# own entries ($scenario_env).
common_env=(XDG_RUNTIME_DIR="$work/run" SDL_AUDIODRIVER=dummy
  FAKE_MODULE_LOG=fake.log)

# The captured output in $1 without carriage returns, ended by a line end
# even when the program's last text had none.
console_lines() {
  tr -d '\r' <"$1"
  if [ -n "$(tail -c 1 "$1")" ]; then echo; fi
}

# Runs program $1 in the folder to its end (at most $2 seconds, default 60)
# with the arguments after $2, and appends its output to the transcript.
run() {
  local program="$1" limit="${2:-60}" code=0
  shift $(($# < 2 ? $# : 2))
  # shellcheck disable=SC2046
  (cd "$folder" && env "${common_env[@]}" ${scenario_env:-} timeout "$limit" \
    $(program_command "$program") "$@" </dev/null >"$folder/.out" \
    2>"$folder/.err") || code=$?
  {
    echo "\$ $program${*:+ $*}"
    console_lines "$folder/.out"
    echo "[exit $code]"
  } >>"$transcript"
}

# Starts program $1 in the background with the arguments after it; its
# output goes to $folder/.bg.
start() {
  local program="$1"
  shift
  : >"$folder/.bg"
  # shellcheck disable=SC2046
  (cd "$folder" && exec env "${common_env[@]}" ${scenario_env:-} \
    $(program_command "$program") "$@" </dev/null >"$folder/.bg" \
    2>"$folder/.bgerr") &
  background=$!
  background_program="$program${*:+ $*}"
}

# Waits up to $2 seconds until the background output has a line $1.
wait_for_line() {
  local line="$1" limit="$2" waited=0
  until tr -d '\r' <"$folder/.bg" | grep -qFx -- "$line"; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      echo "FAIL ($platform $scenario): no line '$line' within $limit s:"
      tr -d '\r' <"$folder/.bg"
      cat "$folder/.bgerr"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# Waits up to $1 seconds for the background program to end and appends its
# output to the transcript.
finish() {
  local limit="$1" code=0 waited=0
  while kill -0 "$background" 2>/dev/null; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      echo "FAIL ($platform $scenario): $background_program still runs after $limit s"
      kill "$background" 2>/dev/null || true
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  wait "$background" || code=$?
  {
    echo "\$ $background_program (started earlier)"
    console_lines "$folder/.bg"
    echo "[exit $code]"
  } >>"$transcript"
}

failures=0
fail() {
  echo "FAIL ($platform $scenario): $*"
  failures=$((failures + 1))
}
# The transcript has the line $1 (exactly).
expect_line() {
  grep -qFx -- "$1" "$transcript" || fail "no line '$1'"
}
# The transcript has a line that matches the extended regular expression $1.
expect_match() {
  grep -qE -- "$1" "$transcript" || fail "no line matching '$1'"
}
same_file() {
  cmp -s "$folder/$1" "$folder/$2" || fail "$2 is not a copy of $1"
}
no_file() {
  [ ! -e "$folder/$1" ] || fail "$1 was left behind"
}

# Ends the web server that oculix started in the scenario's folder (it
# outlives oculix by design), found by its pid file.
stop_web_server() {
  local pid_file="$folder/Porthaven/Porthaven.pid"
  [ -f "$pid_file" ] || return 0
  if [ "$platform" = linux ]; then
    kill "$(cat "$pid_file")" 2>/dev/null || true
  else
    "$wine" taskkill /F /PID "$(tr -d '\r\n' <"$pid_file")" >/dev/null 2>&1 || true
  fi
}

# ---------------------------------------------------------------------------
# Scenarios. Each runs with $platform set; texts that name a platform file
# use $dll (".so" or ".dll").

scenario_missing_camera() {
  make_folder missing_camera none
  [ -f "$folder/stopped.jpg" ] || echo "stopped picture" >"$folder/stopped.jpg"
  echo "old snapshot" >"$folder/Porthaven/public_html/cap.jpg"
  run oculix
  expect_line "Oculix $version online! "
  expect_line ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>"
  expect_line "Movement threshold is set @ 9216 "
  expect_line "InitVideo Could not find Lensmod$dll""Failed to init video dlls etc "
  expect_line "[exit 1]"
  same_file stopped.jpg Porthaven/public_html/cap.jpg
  no_file Porthaven/public_html/cap.jpg.tmp
}

scenario_camera_without_snapshot() {
  make_folder camera_without_snapshot no_SnapShot
  run oculix
  expect_line "InitVideo Something went wrong with SnapShot"
  expect_line "Failed to init video dlls etc "
  expect_line "[exit 1]"
}

# A first oculix arms itself on a still view; a second one in the same
# folder is refused through the instance marker (the named mutex on
# Windows); oculixstop then ends the first.
scenario_second_instance() {
  make_folder second_instance good
  scenario_env="FAKE_SUMS=0"
  start oculix
  wait_for_line "Starting up server-loop" 60 || {
    failures=$((failures + 1))
    kill "$background" 2>/dev/null || true
    scenario_env=""
    return
  }
  run oculix
  run oculixstop
  finish 30
  scenario_env=""
  expect_line "Oculix already running"
  expect_line "Termination Message to Oculix Sent..!"
  expect_match "^(Beep )+Security is now active!$"
}

# The settings file, written as a Windows editor writes it, sets every key
# but LOCK; the camera module gets the device and size requests.
scenario_settings() {
  make_folder settings good
  printf '%s\r\n' "sound(off)" "VIDEOSIZE(320,240)" "REFRESHTIME(1000)" \
    'ONLOCKEXECUTE(notify-send Alarm,now)' "PORTHAVEN(127.0.0.1,8080)" \
    "not a key" "VIDEODEVICE(2)" "VIDEOMOVEMENTTHRESHOLD(5)" \
    >"$folder/oculix.ini"
  scenario_env="FAKE_SUMS=0"
  start oculix
  wait_for_line "Starting up server-loop" 60 || {
    failures=$((failures + 1))
    kill "$background" 2>/dev/null || true
    scenario_env=""
    return
  }
  run oculixstop
  finish 30
  scenario_env=""
  {
    echo "\$ (calls of the camera module's settings)"
    tr -d '\r' <"$folder/fake.log" |
      grep -E '^(SetDeviceNumber|SetDesiredResolution|InitMotiscope)' || true
  } >>"$transcript"
  expect_line "Sound setting altered !"
  expect_line "Video Size set to 320x240 !"
  expect_line "Sorry but it is not a good idea to have a refresh rate less than 5secs over HTTP :) "
  expect_line "Locking Command Enabled notify-send Alarm,now !"
  expect_line "Video Device to open is 2 !"
  expect_line "Movement Threshold set to 5 %!"
  expect_line "Movement threshold is set @ 3840 "
  expect_line "SetDeviceNumber 2"
  expect_line "SetDesiredResolution 320 240"
  expect_line "InitMotiscope 320 240"
}

# A silent run detaches from the console when it binds the modules: nothing
# after "InitVideo " reaches the output, even when it is a file.
scenario_silent_run() {
  make_folder silent_run none
  printf '%s\r\n' "SILENT" >"$folder/oculix.ini"
  run oculix
  expect_line "Performing Silent Run!"
  expect_line "InitVideo "
  grep -q "Could not find" "$transcript" && fail "output after the detach"
  expect_line "[exit 1]"
}

# One movement after arming: the alarm runs the on-alarm command, here
# oculixstop, found beside oculix, whose close file then ends oculix.
scenario_alarm_command() {
  make_folder alarm_command good
  printf '%s\r\n' "SOUND(OFF)" "ONLOCKEXECUTE(oculixstop)" \
    >"$folder/oculix.ini"
  scenario_env="FAKE_SUMS=0*50,50000,0 PATH=$folder:$PATH"
  run oculix 60
  scenario_env=""
  expect_line "Running Command oculixstop !"
  expect_line "[exit 0]"
  grep -q 'bgcolor="#FF0000"' "$folder/Porthaven/public_html/index.html" ||
    fail "the live page is not the red alarm page"
  same_file stopped.jpg Porthaven/public_html/cap.jpg
  # oculixstop closed the file before it said so: oculix could remove it.
  no_file closeoculixfile
}

# oculixstop with no oculix running: says so, leaves no file, fails.
scenario_stop_without_oculix() {
  make_folder stop_without_oculix none
  run oculixstop
  expect_line "Cannot Send Message to Oculix..!"
  expect_line "[exit 1]"
  no_file closeoculixfile
  [ "$(tr -d '\r' <"$folder/.err" | grep -c .)" = 1 ] ||
    fail "not one line on standard error: $(cat "$folder/.err")"
}

# The web server is started in its own folder with its arguments (a
# stand-in that writes them down), while oculix stays in its folder: the
# stop file is found there and the stopped picture replaces the snapshot.
# The next start finds no close file left over.
scenario_server_folder() {
  make_folder server_folder good
  if [ "$platform" = linux ]; then
    printf '%s\n' '#!/bin/sh' \
      "{ printf '%s\\n' \"\$@\"; pwd; } >arguments.txt.tmp" \
      'mv arguments.txt.tmp arguments.txt' >"$folder/Porthaven/Porthaven"
    chmod +x "$folder/Porthaven/Porthaven"
  else
    cp "$windows_checks/echo_arguments.exe" "$folder/Porthaven/Porthaven.exe"
  fi
  echo "old snapshot" >"$folder/Porthaven/public_html/cap.jpg"
  printf '%s\r\n' "SOUND(OFF)" "PORTHAVEN(127.0.0.1,18080)" \
    >"$folder/oculix.ini"
  scenario_env="FAKE_SUMS=0"
  start oculix
  if wait_for_line "Starting up server-loop" 60 &&
    wait_for_file Porthaven/arguments.txt 30; then
    {
      echo "\$ (the server's arguments and the name of its folder)"
      tr -d '\r' <"$folder/Porthaven/arguments.txt" | sed '$s/.*[\\/]//'
    } >>"$transcript"
  else
    fail "the server did not start"
  fi
  run oculixstop
  finish 30
  scenario_env=""
  expect_line "Termination Message to Oculix Sent..!"
  expect_line "[exit 0]"
  same_file stopped.jpg Porthaven/public_html/cap.jpg
  no_file Porthaven/public_html/cap.jpg.tmp
  no_file closeoculixfile
  # The next start, here without a camera module, is a clean one.
  rm -f "$folder/Lensmod.$suffix"
  run oculix
  grep -q "Something went wrong in last run" "$transcript" &&
    fail "the next start reports a failed run"
  expect_line "127.0.0.1"
  expect_line "18080"
  expect_line "Porthaven"
}

# Ctrl+C (SIGINT; Wine hands it to the console handler as Ctrl+C) ends an
# armed oculix the way oculixstop does: exit code 0, the stopped picture in
# place of the snapshot.
scenario_ctrl_c() {
  make_folder ctrl_c good
  echo "old snapshot" >"$folder/Porthaven/public_html/cap.jpg"
  printf '%s\r\n' "SOUND(OFF)" >"$folder/oculix.ini"
  scenario_env="FAKE_SUMS=0"
  start oculix
  if wait_for_line "Starting up server-loop" 60; then
    kill -INT "$background"
  else
    fail "oculix did not arm"
  fi
  finish 30
  scenario_env=""
  expect_line "[exit 0]"
  same_file stopped.jpg Porthaven/public_html/cap.jpg
}

# The average colour of the snapshot as "R G B", decoded on the Linux side.
snapshot_colour() {
  ffmpeg -loglevel error -i "$folder/Porthaven/public_html/cap.jpg" \
    -vf scale=1:1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null |
    od -An -tu1 | xargs || true
}

# Within $2 seconds the snapshot's colour comes within 24 of "R G B" in $1
# in every channel (the first snapshots may show grey while the source
# opens).
expect_snapshot_colour() {
  local want=($1) got waited=0 i near
  while :; do
    got=($(snapshot_colour))
    near=1
    for i in 0 1 2; do
      if [ -z "${got[$i]:-}" ] || [ $((got[i] - want[i])) -gt 24 ] ||
        [ $((want[i] - got[i])) -gt 24 ]; then
        near=0
      fi
    done
    if [ "$near" = 1 ]; then return; fi
    if [ "$waited" -ge "$2" ]; then
      fail "snapshot colour '${got[*]:-}' is not about '$1'"
      return
    fi
    sleep 1
    waited=$((waited + 1))
  done
}

# The camera module plays a clip (FFmpeg on Linux, Media Foundation on
# Windows), looping it, and the snapshot shows the clip's picture, scaled
# from 320x240 to the capture size.
scenario_clip() {
  make_folder clip good
  cp "$install/Lensmod.$suffix" "$folder"/  # the real one
  printf '%s\r\n' "REFRESHTIME(5000)" >"$folder/oculix.ini"
  ffmpeg -loglevel error -f lavfi -i "color=c=0x2040C0:s=320x240:r=10" -t 2 \
    -c:v mjpeg -q:v 3 "$folder/clip.avi"
  scenario_env="FAKE_SUMS=0 LENSMOD_SOURCE=clip.avi"
  start oculix
  if wait_for_line "JPEG write ok" 60; then
    expect_snapshot_colour "32 64 192" 20
    # The 2 s clip starts over at least twice before the stop.
    sleep 5
  else
    failures=$((failures + 1))
  fi
  run oculixstop
  finish 30
  scenario_env=""
  expect_line "JPEG write ok"
  if grep -q "Lensmod" "$folder/.bgerr"; then
    fail "the camera module complained: $(tr -d '\r' <"$folder/.bgerr")"
  fi
}

# A port on the loopback address where nothing listens.
free_port() {
  local port
  for port in $(shuf -i 20000-45000 -n 40); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Waits up to $2 seconds for the file or folder $1 of the scenario folder.
wait_for_file() {
  local waited=0
  until [ -e "$folder/$1" ]; do
    if [ "$waited" -ge $(($2 * 10)) ]; then return 1; fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The whole installation on the demo scene: the real camera module, the
# real motion module and the real web server. oculix calibrates on the calm
# room and arms; the figure walking in raises the alarm: the on-alarm
# command leaves a file, the page served turns red, and the snapshot
# served decodes. oculixstop then ends it with exit code 0 and the stopped
# picture in place of the snapshot. The demo hands out one frame per take,
# so both platforms see the same frames.
scenario_full_run() {
  make_folder full_run installed
  local port command
  port="$(free_port)"
  if [ "$platform" = linux ]; then
    command="echo alarm> alarm-ran"
  else
    command="cmd /c echo alarm> alarm-ran"
  fi
  printf '%s\r\n' "PORTHAVEN(127.0.0.1,$port)" "REFRESHTIME(5000)" \
    "ONLOCKEXECUTE($command)" >"$folder/oculix.ini"
  scenario_env="LENSMOD_SOURCE=demo LENSMOD_PACE=frame"
  start oculix
  if wait_for_line "Starting up server-loop" 60 &&
    wait_for_file alarm-ran 90; then
    local page
    page="$(curl -s --max-time 10 "http://127.0.0.1:$port/" || true)"
    grep -q 'bgcolor="#FF0000"' <<<"$page" ||
      fail "the page served is not the red alarm page: $page"
    curl -s --max-time 10 -o "$folder/served.jpg" \
      "http://127.0.0.1:$port/cap.jpg" || true
    [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 \
      "$folder/served.jpg")" = "640,480" ] ||
      fail "the snapshot served does not decode as a 640x480 JPEG"
  else
    fail "no alarm on the demo scene"
  fi
  run oculixstop
  finish 30
  scenario_env=""
  expect_line "Starting up server-loop"
  expect_line "Running Command $command !"
  expect_line "[exit 0]"
  same_file stopped.jpg Porthaven/public_html/cap.jpg
  stop_web_server
}

# What phones and browsers ask of the web server: the live view streams
# live.mjpg, one JPEG after another, each part with its length, from the
# frames oculix shares on the demo scene; a video is fetched in parts, one
# byte range answered 206 with its Content-Range and as video/mp4, a range
# past the end 416. The transcript holds what the client saw.
scenario_live_and_ranges() {
  make_folder live_and_ranges installed
  local port base stream parts lengths
  port="$(free_port)"
  printf '%s\r\n' "PORTHAVEN(127.0.0.1,$port)" "REFRESHTIME(5000)" \
    >"$folder/oculix.ini"
  head -c 5000 /dev/urandom >"$folder/Porthaven/public_html/video.mp4"
  scenario_env="LENSMOD_SOURCE=demo LENSMOD_PACE=frame"
  start oculix
  base="http://127.0.0.1:$port"
  if wait_for_line "Starting up server-loop" 60; then
    # Three seconds of the stream: the curl ends at its time limit (28).
    stream="$folder/live.stream"
    curl -s --max-time 3 -D "$folder/live.headers" -o "$stream" \
      "$base/live.mjpg" || true
    parts="$(grep -ac '^Content-Type: image/jpeg' "$stream" || true)"
    lengths="$(grep -ac '^Content-Length: [0-9]' "$stream" || true)"
    {
      echo "\$ curl $base/live.mjpg (3 s)" | sed "s/:$port/:PORT/"
      tr -d '\r' <"$folder/live.headers" | grep -i '^content-type:' |
        sed 's/boundary=.*/boundary=.../'
      if [ "${parts:-0}" -ge 2 ] && [ "$parts" = "$lengths" ]; then
        echo "two or more JPEG parts, each with its length"
      else
        echo "parts: ${parts:-0} JPEG, ${lengths:-0} with a length"
      fi
    } >>"$transcript"
    # The first part's picture decodes at the frame's size.
    python3 - "$stream" "$folder/first.jpg" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
start = data.find(b'\xff\xd8')
end = data.find(b'\xff\xd9', start)
if start >= 0 and end > start:
    open(sys.argv[2], 'wb').write(data[start:end + 2])
PY
    [ "$(ffprobe -v error -show_entries stream=width,height -of csv=p=0 \
      "$folder/first.jpg" 2>/dev/null)" = "640,480" ] ||
      fail "the first picture of live.mjpg does not decode as 640x480"
    {
      echo "\$ curl -r 100-199 $base/video.mp4" | sed "s/:$port/:PORT/"
      curl -s --max-time 10 -r 100-199 -D - -o "$folder/part" \
        "$base/video.mp4" | tr -d '\r' |
        grep -iE '^(HTTP/|content-range:|content-type:|content-length:)'
      echo "\$ curl -r 9000-9099 $base/video.mp4" | sed "s/:$port/:PORT/"
      curl -s --max-time 10 -r 9000-9099 -D - -o /dev/null \
        "$base/video.mp4" | tr -d '\r' | grep -iE '^(HTTP/|content-range:)'
    } >>"$transcript"
    cmp -s "$folder/part" <(tail -c +101 "$folder/Porthaven/public_html/video.mp4" |
      head -c 100) || fail "the part served is not bytes 100-199 of the file"
  else
    fail "oculix did not start watching"
  fi
  run oculixstop
  finish 30
  scenario_env=""
  expect_line "two or more JPEG parts, each with its length"
  expect_line "HTTP/1.1 206 Partial Content"
  expect_line "Content-Range: bytes 100-199/5000"
  expect_line "Content-Type: video/mp4"
  expect_line "HTTP/1.1 416 Range Not Satisfiable"
  stop_web_server
}

# Waits up to $2 seconds until the background program's standard error has
# a line that starts with $1.
wait_for_error_line() {
  local start="$1" limit="$2" waited=0
  until tr -d '\r' <"$folder/.bgerr" | grep -q "^$(sed 's/[][\.*^$/]/\\&/g' <<<"$start")"; do
    if [ "$waited" -ge $((limit * 10)) ]; then
      echo "FAIL ($platform $scenario): no message '$start...' within $limit s:"
      tr -d '\r' <"$folder/.bgerr"
      return 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# An HTTP MJPEG camera: the test suite's loopback camera (a Linux program
# on a loopback port, which oculix.exe under Wine reaches as any Windows
# program would) films the calm demo room. oculix reads it with the real
# modules, arms, and raises the alarm when a figure walks in. The camera
# then goes dark: the camera module says it lost the camera and, once
# pictures come again, that it is back. The module's messages are part of
# the transcript, with the camera's URL (its port differs) as "URL".
camera_program="$root/build/lensmod/loopback_mjpeg_camera"
scenario_http_camera() {
  make_folder http_camera installed
  local port command url camera
  port="$(free_port)"
  if [ "$platform" = linux ]; then
    command="echo alarm> alarm-ran"
  else
    command="cmd /c echo alarm> alarm-ran"
  fi
  echo calm >"$folder/camera-mode"
  "$camera_program" "$folder/camera-mode" >"$folder/camera-url" &
  camera=$!
  for _ in $(seq 100); do
    [ -s "$folder/camera-url" ] && break
    sleep 0.1
  done
  url="$(head -n 1 "$folder/camera-url")"
  printf '%s\r\n' "PORTHAVEN(127.0.0.1,$port)" "REFRESHTIME(5000)" \
    "ONLOCKEXECUTE($command)" >"$folder/oculix.ini"
  scenario_env="LENSMOD_SOURCE=$url"
  start oculix
  if wait_for_line "Starting up server-loop" 90; then
    echo intruder >"$folder/camera-mode"
    if wait_for_file alarm-ran 60; then
      echo off >"$folder/camera-mode"
      if wait_for_error_line "Lensmod: lost $url: " 30; then
        echo calm >"$folder/camera-mode"
        wait_for_error_line "Lensmod: $url is back" 30 ||
          fail "the camera module did not say the camera is back"
      else
        fail "the camera module did not say it lost the camera"
      fi
    else
      fail "no alarm when the intruder walked in"
    fi
  else
    fail "oculix did not arm on the camera's calm room"
  fi
  run oculixstop
  finish 30
  scenario_env=""
  kill "$camera" 2>/dev/null || true
  wait "$camera" 2>/dev/null || true
  {
    echo "\$ (the camera module's messages)"
    tr -d '\r' <"$folder/.bgerr" | grep '^Lensmod: ' |
      sed "s|$url|URL|g" | uniq || true
  } >>"$transcript"
  expect_line "Starting up server-loop"
  expect_line "Running Command $command !"
  expect_line "[exit 0]"
  expect_line "Lensmod: lost URL: the camera closed the connection; grey frames until it is back"
  expect_line "Lensmod: URL is back"
  stop_web_server
}

# HTTPS: Porthaven makes a key and a self-signed certificate (once: a
# second call changes nothing), then serves the page over TLS only; curl
# fetches it trusting the certificate written beside it, and plain HTTP to
# the same port gets no page.
scenario_https() {
  make_folder https installed
  local port page plain
  port="$(free_port)"
  echo "<html><body>the live page</body></html>" \
    >"$folder/Porthaven/public_html/index.html"
  run Porthaven/Porthaven 60 --make-certificate
  run Porthaven/Porthaven 60 --make-certificate
  [ -s "$folder/Porthaven/porthaven.crt" ] || fail "no porthaven.crt"
  start Porthaven/Porthaven 127.0.0.1 "$port"
  page=""
  for _ in $(seq 100); do
    page="$(curl -s --max-time 10 --cacert "$folder/Porthaven/porthaven.crt" \
      --resolve "localhost:$port:127.0.0.1" "https://localhost:$port/")" &&
      break
    sleep 0.3
  done
  plain="$(curl -s --max-time 10 "http://127.0.0.1:$port/" || true)"
  {
    echo "\$ curl --cacert Porthaven/porthaven.crt https://localhost:PORT/"
    echo "$page"
    echo "\$ curl http://127.0.0.1:PORT/"
    if grep -q "the live page" <<<"$plain"; then echo "$plain"; else echo "(no page)"; fi
  } >>"$transcript"
  if [ "$platform" = linux ]; then
    kill "$background" 2>/dev/null || true
  elif [ -f "$folder/Porthaven/Porthaven.pid" ]; then
    "$wine" taskkill /F /PID "$(tr -d '\r\n' <"$folder/Porthaven/Porthaven.pid")" \
      >/dev/null 2>&1 || true
  fi
  wait "$background" 2>/dev/null || true
  expect_line "<html><body>the live page</body></html>"
  expect_line "(no page)"
  expect_match "^Porthaven: wrote .*porthaven.pem "
  grep -q "already exists; nothing changed" "$folder/.err" ||
    fail "a second --make-certificate did not refuse: $(cat "$folder/.err")"
}

# The lines of the last run's standard error that start with $1, headed
# "$ (standard error: $1...)", into the transcript.
error_lines() {
  {
    echo "\$ (standard error: $1...)"
    tr -d '\r' <"$folder/.err" | grep -F -- "$1" || true
  } >>"$transcript"
}

# A PNG watch mask is read, scaled to the frame and counted, with the real
# motion module: an all-black mask.png leaves nothing watched and oculix
# refuses to start on it; one that leaves a white 10x50 corner of 100x100
# (5.0% of the 640x480 view, scaled) is warned about, and oculix watches
# that part. A build that cannot read PNG says so instead.
scenario_png_mask() {
  make_folder png_mask installed
  rm -f "$folder/Porthaven/Porthaven" "$folder/Porthaven/Porthaven.exe"
  printf '%s\r\n' "SOUND(OFF)" "REFRESHTIME(5000)" >"$folder/oculix.ini"
  ffmpeg -loglevel error -f lavfi -i "color=c=black:s=64x48" -frames:v 1 \
    -pix_fmt gray "$folder/mask.png"
  scenario_env="LENSMOD_SOURCE=demo LENSMOD_PACE=frame"
  run oculix 60
  error_lines "mask.png"
  expect_line "oculix: the motion module refuses to start: mask.png leaves 0.0% of the view watched, too little to see anyone (at least 1% must be white): paint the part to watch white, or remove mask.png; oculix does not arm without it"
  expect_line "[exit 1]"
  ffmpeg -loglevel error -y -f lavfi \
    -i "color=c=black:s=100x100,drawbox=x=0:y=0:w=10:h=50:color=white:t=fill" \
    -frames:v 1 -pix_fmt gray "$folder/mask.png"
  start oculix
  if wait_for_line "Starting up server-loop" 90; then
    run oculixstop
  else
    fail "oculix did not arm with a mask of 5%"
    kill "$background" 2>/dev/null || true
  fi
  finish 30
  scenario_env=""
  {
    echo "\$ (standard error: mask.png...)"
    tr -d '\r' <"$folder/.bgerr" | grep -F "mask.png" || true
  } >>"$transcript"
  expect_line "Motiscope: mask.png leaves only 5.0% of the view watched; movement in its dark part is never seen (paint the part to watch white)"
  expect_line "[exit 0]"
}

# A mosquitto broker on a loopback port, with a login, as the README sets
# one up.
start_broker() {
  local port="$1" dir="$2"
  mkdir -p "$dir"
  mosquitto_passwd -b -c "$dir/passwd" camera "broker secret" >/dev/null
  printf '%s\n' "user $(id -un)" "listener $port 127.0.0.1" \
    "allow_anonymous false" "password_file $dir/passwd" \
    "log_dest file $dir/mosquitto.log" >"$dir/mosquitto.conf"
  mosquitto -c "$dir/mosquitto.conf" >/dev/null 2>&1 &
  broker=$!
  # A subscriber that connects before the broker listens is refused and
  # gone: wait until the broker takes a login.
  local waited=0
  until mosquitto_pub -h 127.0.0.1 -p "$port" -u camera -P "broker secret" \
    -t check/alive -m yes 2>/dev/null; do
    if ! kill -0 "$broker" 2>/dev/null || [ "$waited" -ge 300 ]; then
      fail "the broker does not take logins: $(cat "$dir/mosquitto.log" 2>/dev/null)"
      return
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The MQTT alarm: oculix logs in to a real broker with mqtt.secret and
# publishes that it is online and armed, the motion of its alarm and the
# alarm's event, and offline when the on-alarm command (oculixstop) ends
# it. A subscriber started before oculix (and seen to receive) reads it all.
scenario_mqtt_alarm() {
  make_folder mqtt_alarm good
  local port subscriber
  port="$(free_port)"
  start_broker "$port" "$folder/broker"
  printf '%s\r\n' "SOUND(OFF)" "ONLOCKEXECUTE(oculixstop)" \
    "MQTT(127.0.0.1,$port)" >"$folder/oculix.ini"
  printf '%s\n' "camera:broker secret" >"$folder/mqtt.secret"
  chmod 600 "$folder/mqtt.secret"
  : >"$folder/published"
  (exec mosquitto_sub -h 127.0.0.1 -p "$port" -u camera -P "broker secret" \
    -v -q 1 -t 'oculix/+/availability' -t 'oculix/+/motion' \
    -t 'oculix/+/armed/state' -t 'oculix/+/events' -t 'check/ready' \
    >>"$folder/published" 2>"$folder/subscriber.err") &
  subscriber=$!
  local waited=0
  until grep -qx 'check/ready yes' "$folder/published"; do
    mosquitto_pub -h 127.0.0.1 -p "$port" -u camera -P "broker secret" \
      -t check/ready -m yes 2>/dev/null || true
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -ge 150 ]; then
      fail "the subscriber never received: $(cat "$folder/subscriber.err")"
      break
    fi
  done
  scenario_env="FAKE_SUMS=0*50,50000,0 PATH=$folder:$PATH"
  run oculix 60
  scenario_env=""
  waited=0
  until grep -qE '^oculix/[^/ ]+/availability offline$' "$folder/published"; do
    [ "$waited" -lt 300 ] || break
    sleep 0.1
    waited=$((waited + 1))
  done
  kill "$subscriber" "$broker" 2>/dev/null || true
  wait "$subscriber" "$broker" 2>/dev/null || true
  # The topics name the computer and the folder; an event's time differs.
  {
    echo "\$ (published to the broker, in order)"
    grep -v '^check/ready ' "$folder/published" |
      sed -E -e 's#^oculix/[^/ ]+/#oculix/NODE/#' \
        -e 's#"time":"[^"]*"#"time":"T"#g' \
        -e 's#"picture":"[^"]*"#"picture":"P"#g' \
        -e 's#"clip":("[^"]*"|null)#"clip":CLIP#g' \
        -e 's#"changed_percent":"?[0-9.]*"?#"changed_percent":C#g' || true
  } >>"$transcript"
  error_lines "MQTT"
  expect_line "Running Command oculixstop !"
  expect_line "[exit 0]"
  expect_line "oculix/NODE/availability online"
  expect_line "oculix/NODE/armed/state ON"
  expect_line "oculix/NODE/motion ON"
  expect_match '^oculix/NODE/events \{.*\}$'
  expect_line "oculix/NODE/availability offline"
  grep -q "MQTT" "$folder/.err" && fail "oculix complained: $(cat "$folder/.err")"
  return 0
}

# The web server cannot listen: another program holds the port. oculix
# says so in one line on standard error, with the server's reason, and
# the alarm goes on: its command (oculixstop) runs and ends oculix.
scenario_server_port_taken() {
  make_folder server_port_taken good
  cp "$install/Porthaven/Porthaven"* "$folder/Porthaven/"
  local holder port
  echo calm >"$folder/camera-mode"
  "$camera_program" "$folder/camera-mode" >"$folder/camera-url" &
  holder=$!
  for _ in $(seq 100); do
    [ -s "$folder/camera-url" ] && break
    sleep 0.1
  done
  port="$(head -n 1 "$folder/camera-url" | sed -E 's#^[a-z]+://[^/]*:([0-9]+).*#\1#')"
  printf '%s\r\n' "SOUND(OFF)" "ONLOCKEXECUTE(oculixstop)" \
    "PORTHAVEN(127.0.0.1,$port)" >"$folder/oculix.ini"
  scenario_env="FAKE_SUMS=0*50,50000,0 PATH=$folder:$PATH"
  run oculix 60
  scenario_env=""
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  {
    echo "\$ (standard error: web server...)"
    tr -d '\r' <"$folder/.err" | grep -F "web server" | sed "s/$port/PORT/g" || true
  } >>"$transcript"
  expect_line "oculix: the web server does not serve PORTHAVEN(127.0.0.1,PORT) of oculix.ini, so nobody sees the page: cannot listen on 127.0.0.1:PORT: the port is already in use by another program; choose another port (the PORTHAVEN line of oculix.ini) or stop that program"
  [ "$(tr -d '\r' <"$folder/.err" | grep -c 'web server\|Porthaven')" = 1 ] ||
    fail "not one line of the web server on standard error: $(cat "$folder/.err")"
  expect_line "Running Command oculixstop !"
  expect_line "[exit 0]"
}

scenarios=(missing_camera camera_without_snapshot second_instance settings
  silent_run alarm_command stop_without_oculix server_folder ctrl_c clip
  full_run live_and_ranges http_camera https png_mask mqtt_alarm
  server_port_taken)
# A developer may run some of them: OCULIX_WINDOWS_SCENARIOS="mqtt_alarm https".
if [ -n "${OCULIX_WINDOWS_SCENARIOS:-}" ]; then
  read -ra scenarios <<<"$OCULIX_WINDOWS_SCENARIOS"
fi

# Platform names of Windows texts, turned into their POSIX form; the full
# run's command goes through the command interpreter, cmd on Windows.
posix_names() {
  sed -e 's/Porthaven\\Porthaven\.exe/Porthaven\/Porthaven/g' \
    -e 's/ cmd \/c echo alarm> alarm-ran/ echo alarm> alarm-ran/g' \
    -e 's/\\/\//g' -e 's/\(Lensmod\|Motiscope\)\.[dD][lL][lL]/\1.so/g'
}
# The count of calibration beeps depends on the machine's pace, and so do,
# in the longer runs, the count of snapshot refreshes and alarm responses
# until the stop, and where the refreshes fall between the responses.
timing_free() {
  if [ "$scenario" = https ]; then
    # The folder's path and this computer's names and addresses.
    sed -E -e 's#wrote [^ ]*/Porthaven/porthaven\.pem#wrote FOLDER/Porthaven/porthaven.pem#' \
      -e 's# and [^ ]*/Porthaven/porthaven\.crt# and FOLDER/Porthaven/porthaven.crt#' \
      -e 's#self-signed for .*, valid for#self-signed for NAMES, valid for#'
  elif [ "$scenario" = full_run ] || [ "$scenario" = clip ] ||
    [ "$scenario" = live_and_ranges ] ||
    [ "$scenario" = http_camera ] || [ "$scenario" = png_mask ]; then
    sed -E 's/(Beep )+/Beep ... /g' |
      grep -vxE 'Snap ok|Pass Image JPEG Size \(640,480\) ok|Pass from Lensmod\.(so|DLL)|Writing JPEG File ok|JPEG write ok' |
      uniq
  else
    sed -E 's/(Beep )+/Beep ... /g'
  fi
}

failed_scenarios=0
for scenario in "${scenarios[@]}"; do
  failures_before=$failures
  for platform in linux windows; do
    if [ "$platform" = linux ]; then dll=.so; else dll=.dll; fi
    scenario_started=$SECONDS
    "scenario_$scenario"
    echo "   $scenario ($platform): $((SECONDS - scenario_started)) s"
  done
  if ! diff -u --label "linux/$scenario" --label "windows/$scenario" \
    <(timing_free <"$work/linux/$scenario.transcript") \
    <(posix_names <"$work/windows/$scenario.transcript" | timing_free); then
    echo "FAIL ($scenario): the transcripts differ"
    failures=$((failures + 1))
  fi
  if [ "$failures" -ne "$failures_before" ]; then
    failed_scenarios=$((failed_scenarios + 1))
  fi
done

# ---------------------------------------------------------------------------
# The installer that scripts/build-windows made beside the folder: a silent
# install, the Start menu's entries, the installed oculix, a silent
# uninstall that keeps the user's settings and alarm record, a reinstall
# that keeps the settings, and an uninstall asked to remove them too.

# Waits up to 60 s for the command "$@" to succeed (the uninstaller goes on
# in a copy of itself after its first process ended).
wait_until() {
  local waited=0
  until "$@"; do
    [ "$waited" -lt 600 ] || return 1
    sleep 0.1
    waited=$((waited + 1))
  done
}
# The files of folder $1, one relative path a line.
files_of() { (cd "$1" && find . -type f | sort); }
# The texts of shortcut $1 (names and paths, stored as UTF-16 or ANSI).
shortcut_texts() { tr -d '\000' <"$1" | strings -n 6; }

check_installer() {
  local installer users dir menu kept
  installer="$(ls "$root"/build-windows/Oculix-*-win64.exe 2>/dev/null | head -n 1)"
  if [ -z "$installer" ]; then
    echo "FAIL: scripts/build-windows made no installer beside the folder"
    return 1
  fi
  echo "   $(basename "$installer"): $(du -k "$installer" | cut -f1) KiB"
  "$wine" "$installer" /S </dev/null >/dev/null 2>&1 || {
    echo "FAIL: the silent install failed"
    return 1
  }
  users="$WINEPREFIX/drive_c/users"
  dir="$(find "$users" -maxdepth 5 -type d -path '*/AppData/Local/Programs/Oculix' | head -n 1)"
  menu="$(find "$users" -maxdepth 8 -type d -path '*/Start Menu/Programs/Oculix' | head -n 1)"
  if [ -z "$dir" ] || ! diff -u --label "the folder" --label installed \
    <(files_of "$windows_install") \
    <(files_of "$dir" | grep -vx './Uninstall\.exe'); then
    echo "FAIL: the installation folder is not the folder of the build"
    return 1
  fi
  echo "   installed in ${dir#"$WINEPREFIX/drive_c/"}: $(files_of "$dir" | wc -l) files"
  local entry target
  for entry in "Oculix:oculix.exe" "Stop Oculix:oculixstop.exe" \
    "Uninstall Oculix:Uninstall.exe"; do
    target="${entry#*:}"
    entry="${entry%%:*}"
    if [ ! -f "$menu/$entry.lnk" ]; then
      echo "FAIL: no Start menu entry '$entry'"
      return 1
    fi
    # The target, and the folder as the working folder (a text of its own).
    if ! shortcut_texts "$menu/$entry.lnk" | grep -qF "Programs\\Oculix\\$target" ||
      ! shortcut_texts "$menu/$entry.lnk" | grep -qx '.*Programs\\Oculix'; then
      echo "FAIL: the Start menu entry '$entry' does not start $target in the folder:"
      shortcut_texts "$menu/$entry.lnk"
      return 1
    fi
  done
  echo "   Start menu: $(cd "$menu" && ls | tr '\n' ',' | sed 's/,$//; s/,/, /g')"
  # The installed oculix runs in its folder (no camera there: it says so).
  local output
  output="$(cd "$dir" && timeout 60 "$wine" oculix.exe --version </dev/null 2>&1 | tr -d '\r')"
  grep -q "0.24" <<<"$output" || {
    echo "FAIL: the installed oculix.exe --version: $output"
    return 1
  }
  # The user's own: settings, an alarm record, the page of a run.
  echo "VIDEOSIZE(320,240)" >>"$dir/oculix.ini"
  mkdir -p "$dir/Porthaven/public_html/alarms"
  echo "picture" >"$dir/Porthaven/public_html/alarms/2026-01-01T00-00-00.000.jpg"
  echo "<html></html>" >"$dir/Porthaven/public_html/alarms.html"
  echo "snapshot" >"$dir/Porthaven/public_html/cap.jpg"
  echo "camera:broker secret" >"$dir/mqtt.secret"
  echo "certificate" >"$dir/mqtt-ca.crt"
  kept="$(printf '%s\n' ./oculix.ini ./Porthaven/public_html/alarms.html \
    ./Porthaven/public_html/alarms/2026-01-01T00-00-00.000.jpg \
    ./mqtt.secret ./mqtt-ca.crt | sort)"
  "$wine" "$dir/Uninstall.exe" /S </dev/null >/dev/null 2>&1 || true
  if ! wait_until test ! -e "$dir/oculix.exe" -a ! -e "$dir/Uninstall.exe" -a ! -d "$menu"; then
    echo "FAIL: the silent uninstall did not end: $(files_of "$dir" | xargs)"
    return 1
  fi
  sleep 1  # the last folders go after the files
  if [ "$(files_of "$dir")" != "$kept" ]; then
    echo "FAIL: the uninstall left other files than the user's:"
    files_of "$dir"
    return 1
  fi
  echo "   uninstalled: kept $(xargs <<<"$kept")"
  "$wine" "$installer" /S </dev/null >/dev/null 2>&1
  if ! grep -q "VIDEOSIZE(320,240)" "$dir/oculix.ini" || [ ! -f "$dir/oculix.exe" ]; then
    echo "FAIL: the reinstall did not keep the user's oculix.ini"
    return 1
  fi
  echo "   installed again: the user's oculix.ini kept"
  "$wine" "$dir/Uninstall.exe" /S /REMOVEUSERDATA </dev/null >/dev/null 2>&1 || true
  if ! wait_until test ! -e "$dir"; then
    echo "FAIL: the uninstall asked to remove the user's files left: $(files_of "$dir" | xargs)"
    return 1
  fi
  echo "   uninstalled with /REMOVEUSERDATA: the folder is gone"
}

echo "-- the installer"
check_installer || platform_failures=1

echo "-- the Windows transcripts:"
for scenario in "${scenarios[@]}"; do
  echo "   [$scenario]"
  sed 's/^/   | /' "$work/windows/$scenario.transcript"
done
echo "-- Windows step: $((SECONDS - started)) s"
echo "windows: $((${#scenarios[@]} - failed_scenarios)) passed, $failed_scenarios failed"
[ "$failures" -eq 0 ] && [ "$platform_failures" -eq 0 ]
