#!/usr/bin/env bash
# Installs the missing Debian packages (run as root): those of tools/packages-demo.txt, which
# build the program and run the demo, and with "test" also those of tools/packages.txt, which
# the tests, the Windows build under Wine, the fuzzers and the benchmarks need.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages-demo.txt")
case "${1:-}" in
  "") ;;
  test) lists+=("$here/packages.txt") ;;
  *) echo "usage: install-deps.sh [test]" >&2; exit 2 ;;
esac
missing=()
while read -r package; do
  [ -n "$package" ] || continue
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done < <(cat "${lists[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# Node peers of the tests (the ws library, puppeteer-core driving Debian's chromium; it downloads
# no browser of its own), into tools/node_modules.
if [ "${1:-}" = test ] && { [ ! -d "$here/node_modules/ws" ] || [ ! -d "$here/node_modules/puppeteer-core" ]; }; then
  # Some nodejs builds carry npm, Debian's own does not.
  command -v npm > /dev/null || { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends npm; }
  npm install --prefix "$here" --no-audit --no-fund
fi
