#!/usr/bin/env bash
# The demo profile of scripts/install-deps stays light: simulated (apt-get -s)
# on a machine with no package installed at all, it installs none of the test
# suite's heavy tools (Wine, mingw-w64, Chromium, Node.js, GStreamer) and
# runs no set-up script (no deb-src entry in /etc/apt, no npm), but it does
# install the build tools and the package of every library that the
# programs and modules built in "build" link. The same simulation of every
# profile names the heavy tools, which shows that the check sees what apt
# prints.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! apt-cache show cmake >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
fi
if ! apt-cache show cmake >/dev/null 2>&1; then
  echo "FAIL: apt knows no packages (apt-get update, as root)"
  exit 1
fi

work="$(mktemp -d /tmp/oculix-install-deps.XXXXXX)"
trap 'rm -rf "$work"' EXIT
# An empty package database: apt plans every package a fresh machine lacks,
# whatever this machine already has.
: >"$work/status"
printf 'Dir::State::status "%s";\n' "$work/status" >"$work/apt.conf"
export APT_CONFIG="$work/apt.conf"

simulate() {
  local profile="$1"
  bash scripts/install-deps --dry-run "$profile" >"$work/$profile.out" 2>&1 || {
    cat "$work/$profile.out"
    echo "FAIL: scripts/install-deps --dry-run $profile failed"
    exit 1
  }
  echo "-- $profile: $(grep -c '^Inst ' "$work/$profile.out") packages" \
    "on a fresh machine"
}

heavy='^Inst ([^ ]*wine[^ ]*|[^ ]*mingw[^ ]*|chromium[^ ]*|nodejs|libnode[0-9]*|npm|node-[^ ]*|[^ ]*gstreamer[^ ]*) '
failures=0

simulate demo
if grep -E "$heavy" "$work/demo.out"; then
  echo "FAIL: the demo profile installs the packages above"
  failures=$((failures + 1))
fi
if grep '^Would run' "$work/demo.out"; then
  echo "FAIL: the demo profile runs set-up scripts"
  failures=$((failures + 1))
fi
needed=(build-essential cmake ninja-build pkg-config)
if [ -f build/CMakeCache.txt ]; then
  cmake --install build --prefix "$work/installed" >/dev/null
  packaging/needed-packages "$work/installed" >"$work/needed"
  mapfile -t -O "${#needed[@]}" needed <"$work/needed"
else
  echo "-- no build folder 'build': the libraries linked are not checked"
fi
for package in "${needed[@]}"; do
  grep -q "^Inst $package " "$work/demo.out" || {
    echo "FAIL: the demo profile does not install $package"
    failures=$((failures + 1))
  }
done
echo "-- demo installs ${needed[*]}"

simulate all
for pattern in wine '[^ ]*mingw[^ ]*' chromium nodejs; do
  grep -qE "^Inst $pattern " "$work/all.out" || {
    echo "FAIL: every profile together installs no $pattern"
    failures=$((failures + 1))
  }
done
grep -q '^Would run scripts/deps.d/browser/npm.sh' "$work/all.out" || {
  echo "FAIL: every profile together does not run the npm set-up"
  failures=$((failures + 1))
}

[ "$failures" -eq 0 ] && echo "install-deps: the demo profile is light"
