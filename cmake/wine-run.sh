#!/bin/sh
# Runs a Windows program under Wine in the prefix named by WINEPREFIX (made by tools/test.sh),
# falling back to one under /tmp so a plain `ctest` in the build tree also works.
: "${WINEPREFIX:=/tmp/zepa-wine-prefix}"
export WINEPREFIX
export WINEDEBUG=-all
exec /usr/lib/wine/wine64 "$@"
