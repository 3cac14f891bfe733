#!/usr/bin/env bash
# The Windows build compiles libjpeg-turbo and libmicrohttpd from Debian's own
# source packages (apt-get source), so apt needs the source index of
# bookworm main.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

list=/etc/apt/sources.list.d/oculix-deb-src.sources
if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null |
    grep -qx Sources; then
  $SUDO tee "$list" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  $SUDO apt-get update -qq
fi
