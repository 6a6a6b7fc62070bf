#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the native suite, the same suite
# under ASan+UBSan, the Windows build under Wine, the fuzzers briefly, and the benchmarks.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)
fuzz_seconds=${ZEPA_FUZZ_SECONDS:-20}

bash tools/install-deps.sh test

step() { printf '\n=== %s\n' "$*"; }

configure() {  # configure DIR [cmake args...]
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
}

mkdir -p build
step "layers"
/usr/bin/python3 tools/check_layers.py
step "native build"
configure build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPA_BENCH=ON
ninja -C build/native
step "native tests"
ctest --test-dir build/native --output-on-failure -j "$jobs"

step "sanitizer build (ASan + UBSan)"
configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZEPA_SANITIZE=ON
ninja -C build/sanitize
step "sanitizer tests"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"

step "windows build (MinGW-w64, static)"
configure build/windows -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
ninja -C build/windows

step "windows tests under Wine"
export WINEPREFIX=$root/build/wine-prefix WINEDEBUG=-all
rm -rf "$WINEPREFIX"
display=:$((90 + RANDOM % 100))
Xvfb "$display" -nolisten tcp > build/xvfb.log 2>&1 &
xvfb_pid=$!
cleanup() { wineserver -k 2>/dev/null || true; kill "$xvfb_pid" 2>/dev/null || true; }
trap cleanup EXIT
export DISPLAY=$display
# Without 32-bit Wine, wineboot reports the missing syswow64 helpers and fails; the 64-bit
# prefix it leaves is complete all the same.
/usr/lib/wine/wine64 wineboot -i > build/wineboot.log 2>&1 || true
wineserver -w
[ -f "$WINEPREFIX/system.reg" ] || { cat build/wineboot.log; exit 1; }
wineserver -p
# The first program in a prefix starts Wine's services, which would inherit (and hold open)
# the output pipes of whichever test came first: start them here, on /dev/null.
/usr/lib/wine/wine64 cmd /c exit < /dev/null > /dev/null 2>&1 || true
ctest --test-dir build/windows --output-on-failure -j 4

step "fuzzers (${fuzz_seconds}s each)"
CC=clang CXX=clang++ configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPA_FUZZ=ON -DZEPA_TESTS=OFF
ninja -C build/fuzz
for fuzzer in build/fuzz/fuzz/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=fuzz/corpus/${name#fuzz_}
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "--- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 1
done

if compgen -G "build/native/bench/bench_*" > /dev/null; then
  step "benchmarks"
  for bench in build/native/bench/bench_*; do "$bench"; done
  # The real host and player on loopback: latency, and the player's memory over a lossy minute.
  /usr/bin/python3 bench/bench_stream.py build/native/zepa
fi

step "all tests passed"
