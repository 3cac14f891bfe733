#!/usr/bin/env bash
# The systemd units and the Debian package, from the build folder "build":
# systemd-analyze verify checks the units of an installation folder whose
# path needs escaping; cpack -G DEB builds the package, whose fields and
# contents are checked; as root, dpkg -i installs it on this machine (a CI
# machine: it is purged again, and an oculix package installed by someone
# else is left alone), and the checks go on with the installed system: the
# service account and what it may write, the installed units, oculix
# --version run there under the account, a camera added with
# oculix-add-camera, the settings kept as a conffile over a reinstall, and
# a purge that leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
started=$SECONDS
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "package: no build folder '$build' (scripts/test-all makes it)" >&2
  exit 1
fi

work="$(mktemp -d /tmp/oculix-package.XXXXXX)"
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then
    stop_installed_programs
    dpkg --purge oculix >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
# Programs of the installed package left running (the web server outlives
# a killed oculix), found by their path.
stop_installed_programs() {
  local exe pid
  for exe in /proc/[0-9]*/exe; do
    pid="${exe#/proc/}"
    pid="${pid%/exe}"
    case "$(readlink "$exe" 2>/dev/null)" in
    /opt/oculix/*) kill "$pid" 2>/dev/null || true ;;
    esac
  done
}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# systemd-analyze verify reports most faults of a unit (an unknown key, a
# bad value) as warnings with exit code 0: any output is a failure. The
# user manager it simulates needs a runtime folder, which a machine without
# a login session lacks.
mkdir -p "$work/runtime"
verify_unit() {
  local output
  if output="$(XDG_RUNTIME_DIR="$work/runtime" systemd-analyze "$@" 2>&1)" &&
    [ -z "$output" ]; then
    echo "-- systemd-analyze $*: ok"
  else
    fail "systemd-analyze $*: $output"
  fi
}

echo "-- the units of an installation folder"
folder="$work/my oculix 100%"
cmake --install "$build" --prefix "$folder" >"$work/install.log"
verify_unit --user verify "$folder/oculix.service"
verify_unit verify "$folder/oculix-system.service"
for unit in oculix.service oculix-system.service; do
  grep -qxF "WorkingDirectory=$work/my oculix 100%%" "$folder/$unit" ||
    fail "$unit: no working directory $folder (% escaped)"
  grep -qxF "ExecStart=\"$work/my oculix 100%%/oculix\"" "$folder/$unit" ||
    fail "$unit: does not start $folder/oculix (quoted, % escaped)"
  # A refusal to arm ends oculix with exit code 3, which must restart it;
  # oculixstop's exit code 0 must not.
  grep -qx "Restart=on-failure" "$folder/$unit" ||
    fail "$unit: does not restart oculix after a refusal to arm"
  if grep -qE '^(SuccessExitStatus|RestartPreventExitStatus)=.*\<3\>' \
    "$folder/$unit"; then
    fail "$unit: exit code 3 (a refusal to arm) would not restart oculix"
  fi
done

echo "-- oculix-add-camera in that folder"
"$folder/oculix-add-camera" garden 8081 "rtsp://u:p@cam/1" >"$work/add.log" ||
  fail "oculix-add-camera garden 8081: $(cat "$work/add.log")"
camera="$folder/cameras/garden"
for program in oculix oculixstop Lensmod.so Motiscope.so stopped.jpg \
  Porthaven/Porthaven Sounds/alarm.wav; do
  [ "$camera/$program" -ef "$folder/$program" ] || fail "cameras/garden/$program is not linked"
done
[ -d "$camera/Porthaven/public_html" ] || fail "cameras/garden has no page folder"
grep -qx "PORTHAVEN(127.0.0.1,8081)" "$camera/oculix.ini" ||
  fail "cameras/garden/oculix.ini does not serve port 8081"
[ "$(grep -vi '^PORTHAVEN(' "$camera/oculix.ini")" = "$(grep -vi '^PORTHAVEN(' "$folder/oculix.ini")" ] ||
  fail "cameras/garden/oculix.ini differs from the folder's in more than the port"
[ "$(cat "$camera/camera.env")" = "LENSMOD_SOURCE='rtsp://u:p@cam/1'" ] ||
  fail "camera.env is $(cat "$camera/camera.env")"
[ "$(stat -c %a "$camera/camera.env")" = 640 ] || fail "camera.env can be read by all"
verify_unit --user verify "$folder/oculix@garden.service"
verify_unit verify "$folder/oculix-system@garden.service"
for unit in oculix@.service oculix-system@.service; do
  grep -qxF "WorkingDirectory=$work/my oculix 100%%/cameras/%i" "$folder/$unit" ||
    fail "$unit: no working directory $folder/cameras/%i"
  grep -qxF "ExecStart=\"$work/my oculix 100%%/cameras/%i/oculix\"" "$folder/$unit" ||
    fail "$unit: does not start the camera's oculix"
  grep -qxF "EnvironmentFile=-$work/my oculix 100%%/cameras/%i/camera.env" "$folder/$unit" ||
    fail "$unit: does not read camera.env"
done
# A camera with two streams: the substream watched, the main one recorded.
"$folder/oculix-add-camera" porch 8083 "rtsp://u:p@cam/sub" "rtsp://u:p@cam/main" \
  >"$work/add.log" || fail "oculix-add-camera porch 8083: $(cat "$work/add.log")"
[ "$(cat "$folder/cameras/porch/camera.env")" = "LENSMOD_SOURCE='rtsp://u:p@cam/sub'
LENSMOD_RECORD='rtsp://u:p@cam/main'" ] ||
  fail "porch's camera.env is $(cat "$folder/cameras/porch/camera.env")"
rm -rf "$folder/cameras/porch"
# Refused, leaving no folder: a name in use, a port in use (the folder's,
# another camera's), a name that is no instance name, ports out of range,
# a quote in the record stream.
for refused in "garden 8082" "yard 8080" "yard 8081" "a/b 8083" "-x 8083" \
  "yard 0" "yard 65536" "yard 80x" "yard" "yard 8084 rtsp://cam/1 rtsp://c'am/2" \
  "yard 8084 a b c"; do
  # shellcheck disable=SC2086 # the words are the arguments
  if "$folder/oculix-add-camera" $refused >/dev/null 2>"$work/refused.err"; then
    fail "oculix-add-camera $refused was accepted"
  elif [ ! -s "$work/refused.err" ]; then
    fail "oculix-add-camera $refused was refused without a word"
  fi
done
[ ! -e "$folder/cameras/yard" ] || fail "a refused camera left cameras/yard"

echo "-- the camera list: the folder's and every camera's live page"
"$folder/oculix-add-camera" yard 8085 >/dev/null
list="$folder/Porthaven/public_html/cameras.html"
[ -f "$list" ] || fail "oculix-add-camera made no cameras.html"
# Served by the folder's own web server and read by a browser, whose links
# must lead to the address it fetched the page from, on each camera's port.
if command -v node >/dev/null && [ -x /usr/bin/chromium ] &&
  [ -d tests/browser/node_modules ]; then
  list_port=18195
  "$folder/Porthaven/Porthaven" 127.0.0.1 "$list_port" 2>"$work/list.err" &
  server=$!
  # It writes its pid file once it listens.
  for _ in $(seq 100); do
    [ ! -f "$folder/Porthaven/Porthaven.pid" ] || break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  links="$(node tests/browser/links.mjs "http://127.0.0.1:$list_port/cameras.html" 2>&1)" ||
    fail "the browser could not read cameras.html: $links $(cat "$work/list.err")"
  kill "$server" 2>/dev/null || true
  wait "$server" || true
  expected='[{"text":"main","href":"http://127.0.0.1:8080/"},{"text":"garden","href":"http://127.0.0.1:8081/"},{"text":"yard","href":"http://127.0.0.1:8085/"}]'
  [ "$links" = "$expected" ] || fail "cameras.html links $links, not $expected"
else
  echo "-- no browser (scripts/install-deps browser): the page's text is checked alone"
  for entry in 'data-port="8080"[^<]*>main<' 'data-port="8081"[^<]*>garden<' \
    'data-port="8085"[^<]*>yard<'; do
    grep -q "$entry" "$list" || fail "cameras.html has no $entry"
  done
fi
rm -rf "$folder/cameras/yard"
cp "$folder/oculix" "$work/new-oculix" && mv "$work/new-oculix" "$folder/oculix"
"$folder/oculix-add-camera" --update >/dev/null
[ "$camera/oculix" -ef "$folder/oculix" ] || fail "--update did not link the new oculix"

echo "-- cpack -G DEB"
rm -f "$build"/oculix_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  exit 1
}
deb="$(echo "$build"/oculix_*.deb)"
echo "-- dpkg-deb --info $deb"
dpkg-deb --info "$deb"
echo "-- dpkg-deb --contents $deb"
dpkg-deb --contents "$deb" | tee "$work/contents"

version="$(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Package)" = oculix ] || fail "the package is not named oculix"
# Depends names the package of every library that the programs and modules
# link, and adduser for the account.
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//' \
  >"$work/depends"
dpkg-deb -x "$deb" "$work/root"
packaging/needed-packages "$work/root/opt/oculix" >"$work/needed"
echo "-- the libraries' packages: $(xargs <"$work/needed")"
for package in $(cat "$work/needed") adduser; do
  grep -qx "$package" "$work/depends" || fail "Depends names no $package"
done
# The libraries loaded at run time (sound, FFmpeg) have no NEEDED entry:
# their packages must be named all the same.
for soname in 'libSDL2-2\.0\.so\.0' 'libavformat\.so\.[0-9]+' \
  'libavcodec\.so\.[0-9]+' 'libavutil\.so\.[0-9]+' 'libswscale\.so\.[0-9]+'; do
  # awk reads to the end: ldconfig must not die of a closed pipe.
  path="$(ldconfig -p |
    awk -v re="^$soname\$" '$1 ~ re && /x86-64/ && !found {found = $NF} END {print found}')"
  [ -n "$path" ] || fail "no library $soname on this machine"
  package="$(dpkg-query -S "$(realpath "$path")" "$path" 2>/dev/null |
    cut -d: -f1 | head -n1 || true)"
  [ -n "$package" ] || fail "no package holds $path"
  grep -qx "$package" "$work/depends" || fail "Depends names no $package (for $soname, loaded at run time)"
done
for path in oculix oculixstop oculix.ini Lensmod.so Motiscope.so \
  Porthaven/Porthaven Porthaven/public_html/ stopped.jpg Sounds/startstop.wav \
  Sounds/clear_viewpoint.wav Sounds/blip.wav Sounds/alarm.wav \
  oculix.service oculix-system.service oculix@.service oculix-system@.service \
  oculix-add-camera COPYING copyright; do
  grep -qE " \./opt/oculix/$path\$" "$work/contents" || fail "no /opt/oculix/$path"
done
grep -qE " \./usr/share/doc/oculix/copyright\$" "$work/contents" ||
  fail "no /usr/share/doc/oculix/copyright"
for unit in oculix.service oculix@.service; do
  grep -qE " \./lib/systemd/system/$unit\$" "$work/contents" ||
    fail "no /lib/systemd/system/$unit"
done
[ "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /opt/oculix/oculix.ini ] ||
  fail "oculix.ini is not the conffile"

if [ "$(id -u)" -ne 0 ]; then
  echo "-- not root: the package is not installed"
elif dpkg-query -W -f='${db:Status-Abbrev}' oculix 2>/dev/null | grep -q '^.[^n]'; then
  echo "-- an oculix package is installed on this machine: left alone, not installed"
else
  echo "-- dpkg -i $deb"
  dpkg -i "$deb"
  installed=1
  getent passwd oculix >/dev/null || fail "no account oculix"
  for entry in "/opt/oculix root:oculix" "/opt/oculix/Porthaven oculix:oculix" \
    "/opt/oculix/Porthaven/public_html oculix:oculix" \
    "/opt/oculix/oculix root:root" "/opt/oculix/oculix.ini root:root"; do
    read -r path owner <<<"$entry"
    [ "$(stat -c %U:%G "$path")" = "$owner" ] ||
      fail "$path belongs to $(stat -c %U:%G "$path"), not $owner"
  done
  for writable in /opt/oculix /opt/oculix/Porthaven /opt/oculix/Porthaven/public_html; do
    runuser -u oculix -- test -w "$writable" || fail "oculix cannot write $writable"
  done
  runuser -u oculix -- test ! -w /opt/oculix/oculix.ini ||
    fail "oculix can write its settings"
  verify_unit verify /lib/systemd/system/oculix.service
  verify_unit --user verify /opt/oculix/oculix.service

  echo "-- oculix --version, in /opt/oculix as oculix"
  code=0
  output="$(cd /opt/oculix && runuser -u oculix -- timeout 10 ./oculix --version \
    </dev/null 2>"$work/version.err")" || code=$?
  echo "$output"
  [ "$code" = 0 ] || fail "oculix --version ended with $code: $(cat "$work/version.err")"
  grep -qF "$version" <<<"$output" || fail "oculix --version does not say $version"
  stop_installed_programs

  echo "-- a camera added to the package: oculix-add-camera garden 8081"
  /opt/oculix/oculix-add-camera garden 8081 http://127.0.0.1:9/video.mjpg
  camera=/opt/oculix/cameras/garden
  for entry in "$camera root:oculix" "$camera/Porthaven oculix:oculix" \
    "$camera/Porthaven/public_html oculix:oculix" "$camera/oculix root:root" \
    "$camera/oculix.ini root:root" "$camera/camera.env root:oculix"; do
    read -r path owner <<<"$entry"
    [ "$(stat -c %U:%G "$path")" = "$owner" ] ||
      fail "$path belongs to $(stat -c %U:%G "$path"), not $owner"
  done
  for writable in "$camera" "$camera/Porthaven" "$camera/Porthaven/public_html"; do
    runuser -u oculix -- test -w "$writable" || fail "oculix cannot write $writable"
  done
  runuser -u oculix -- test -r "$camera/camera.env" || fail "oculix cannot read camera.env"
  runuser -u oculix -- test ! -w "$camera/oculix.ini" ||
    fail "oculix can write the camera's settings"
  verify_unit verify /lib/systemd/system/oculix@garden.service
  output="$(cd "$camera" && runuser -u oculix -- timeout 10 ./oculix --version \
    </dev/null 2>&1)" || fail "the camera's oculix --version failed: $output"
  grep -qF "$version" <<<"$output" || fail "the camera's oculix does not say $version"

  echo "-- a changed oculix.ini survives a reinstall; the camera gets the new programs"
  echo "REFRESHTIME(20000)" >>/opt/oculix/oculix.ini
  dpkg -i "$deb" >/dev/null
  grep -qx "REFRESHTIME(20000)" /opt/oculix/oculix.ini ||
    fail "the reinstall replaced the changed oculix.ini"
  [ "$camera/oculix" -ef /opt/oculix/oculix ] ||
    fail "the reinstall left the camera on the old oculix"

  # What a run of the service and its web server leave behind, in the main
  # folder and in the camera's: the purge must take it too.
  for dir in /opt/oculix "$camera"; do
    runuser -u oculix -- touch "$dir/oculix.lock" "$dir/Porthaven/porthaven.log" \
      "$dir/Porthaven/Porthaven.serving" "$dir/Porthaven/Porthaven.pid" \
      "$dir/Porthaven/public_html/cap.jpg"
  done
  echo "-- dpkg --purge oculix"
  dpkg --purge oculix
  installed=0
  [ ! -e /opt/oculix ] || fail "the purge left $(find /opt/oculix | head -5 | xargs)"
  for unit in oculix.service oculix@.service; do
    [ ! -e "/lib/systemd/system/$unit" ] || fail "the purge left $unit"
  done
fi

echo "-- package step: $((SECONDS - started)) s"
[ "$failures" -eq 0 ] && echo "package: $(basename "$deb") checked"
