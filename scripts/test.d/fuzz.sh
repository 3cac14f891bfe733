#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (OCULIX_FUZZ_SECONDS, 60 by default): the settings parser, the web
# server's request target, Range and digest readers, and the HTTP and RTSP
# camera readers. Any crash, sanitizer report, leak or broken check is a finding and
# fails this step; the input that caused it is kept in build-fuzz/findings.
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

# Seeds of the request target and Range header, and of the digest header
# (see the fuzz targets for the meaning of their first bytes).
request_seeds="$build/seeds-request"
digest_seeds="$build/seeds-digest"
rm -rf "$request_seeds" "$digest_seeds"
mkdir -p "$request_seeds" "$digest_seeds"
n=0
for text in / /index.html "/a/b.jpg?x=1" "/%2e%2e/etc/passwd" \
  "http://cam/live.jpg" "*" "bytes=0-99" "bytes=-500" "bytes=100-" \
  "bytes=0-0,5-9" "/clip.mp4.tmp-42"; do
  n=$((n + 1))
  printf '%s' "$text" >"$request_seeds/seed-$n"
done
printf '\000Digest username="alice", realm="Porthaven", nonce="x", uri="/cam.jpg", response="0", qop=auth, nc=00000001, cnonce="c"' \
  >"$digest_seeds/raw"
printf '\001\000' >"$digest_seeds/correct-md5"
printf '\005\377' >"$digest_seeds/correct-sha256"
printf '\001\040, nc=00000001' >"$digest_seeds/second-count"

# Temporary files of the file target go to memory where there is some.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

# Runs one target: its name, its dictionary, its seed folders.
fuzz() {
  local target="$1" dict="$2"
  shift 2
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "-- $target, ${seconds} s"
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -dict="$dict" \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    "$corpus" "$@" 2>"$build/$target.log" || {
    tail -n 60 "$build/$target.log"
    echo "$target: finding, see $build/findings" >&2
    exit 1
  }
  grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log"
}

fuzz settings_parse_fuzz fuzz/settings.dict "$seeds"
fuzz settings_file_fuzz fuzz/settings.dict "$seeds"
fuzz request_target_fuzz fuzz/request.dict "$request_seeds"
fuzz digest_header_fuzz fuzz/digest.dict "$digest_seeds"
fuzz camera_answer_fuzz fuzz/camera_answer.dict fuzz/seeds/camera_answer
fuzz camera_rtsp_fuzz fuzz/camera_rtsp.dict fuzz/seeds/camera_rtsp
