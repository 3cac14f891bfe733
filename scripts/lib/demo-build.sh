# Sourced by scripts/demo and by the test step scripts/test.d/demo.sh, so the
# build CI checks is the one a newcomer gets: Release, no tests, no benches,
# warnings left as warnings.

# demo_build BUILD_DIR INSTALL_DIR: configures, builds and installs.
demo_build() {
  local build_dir="$1" install_dir="$2"
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DOCULIX_BUILD_TESTS=OFF -DOCULIX_BUILD_BENCH=OFF -DOCULIX_WERROR=OFF
  cmake --build "$build_dir" -j "$(nproc)"
  cmake --install "$build_dir" --prefix "$install_dir" >/dev/null
}

# demo_stop_server: ends the web server an earlier run left behind in the
# installation folder that is the working directory.
demo_stop_server() {
  if [ -f Porthaven/Porthaven.pid ]; then
    local pid
    pid="$(cat Porthaven/Porthaven.pid)"
    kill "$pid" 2>/dev/null || true
    # It takes up to a second to let go of the port.
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
}
