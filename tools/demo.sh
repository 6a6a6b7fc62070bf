#!/usr/bin/env bash
# The main job: builds the native program and runs a host and a player on loopback.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/install-deps.sh
# A folder of its own without the tests, so GoogleTest is not needed.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEPA_TESTS=OFF > /dev/null
ninja -C build/demo zepa
./build/demo/zepa version
/usr/bin/python3 tools/demo.py build/demo/zepa "${1:-8}"
