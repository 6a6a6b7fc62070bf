#!/usr/bin/env bash
# The main job: builds the native program and runs a host and a player on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
ninja -C build/native zepa
./build/native/zepa version
/usr/bin/python3 tools/demo.py build/native/zepa "${1:-8}"
