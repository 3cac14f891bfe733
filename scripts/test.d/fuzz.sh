#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (OCULIX_FUZZ_SECONDS, 60 by default). Any crash, sanitizer report, leak or
# broken check is a finding and fails this step; the input that caused it is
# kept in build-fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${OCULIX_FUZZ_SECONDS:-60}"
build=build-fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOCULIX_FUZZ=ON -DOCULIX_BUILD_TESTS=OFF -DOCULIX_BUILD_BENCH=OFF -DOCULIX_WERROR=ON
cmake --build "$build" --target oculix_fuzz -j "$(nproc)"

# Seeds: the lines and files a hand-edited settings file holds.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds" "$build/findings"
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" >"$seeds/line-$n"
done <<'LINES'
SILENT
sound(off)
SOUND, OFF
LOCK(OFF)
ONLOCKEXECUTE("/usr/bin/notify-send Alarm,(now)")
ONLOCKEXECUTE(cmd a,b)
VIDEOMOVEMENTTHRESHOLD(2.5)
REFRESHTIME(4999)
REFRESHTIME=5000
REFRESHTIME(-3000000000)
PORTHAVEN(127.0.0.1,8080)
VIDEOSIZE(320,240)
VIDEOSIZE(320x240)
VIDEODEVICE(0)
KEY,"",X
ab"cd"ef
A,"b,c
,,LOCK,,
LINES
printf 'sound(off)\r\nVIDEOSIZE(320,240)\r\nLOCK\r\nVIDEODEVICE(1)\r\n' \
  >"$seeds/file-crlf"
printf 'VIDEOMOVEMENTTHRESHOLD(5)\nPORTHAVEN(0.0.0.0)\n\nREFRESHTIME(60000)' \
  >"$seeds/file-no-last-line-feed"
for i in $(seq 1 101); do printf 'VIDEODEVICE(%d)\n' "$i"; done \
  >"$seeds/file-101-lines"
printf 'a,%.0s' $(seq 1 1100) >"$seeds/line-many-tokens"
printf 'x%.0s' $(seq 1 2100) >"$seeds/line-past-scan-limit"
: >"$seeds/empty"

# Temporary files of the file target go to memory where there is some.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

for target in settings_parse_fuzz settings_file_fuzz; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "-- $target, ${seconds} s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -dict=fuzz/settings.dict \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    "$corpus" "$seeds" 2>"$build/$target.log" || {
    tail -n 60 "$build/$target.log"
    echo "$target: finding, see $build/findings" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log"
done
