#!/usr/bin/env bash
# The browser test drives Debian's Chromium through playwright-core, which
# comes from npm at the version of package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/../../../tests/browser"
if ! command -v npm >/dev/null; then
  ${SUDO:-} apt-get install -y -qq --no-install-recommends npm
fi
npm ci --no-audit --no-fund --loglevel=error
