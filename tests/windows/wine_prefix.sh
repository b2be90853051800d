#!/bin/bash
# Makes the tests' wine prefix once: starts its server with its output
# elsewhere (or it would hold the test's output open for as long as it lives),
# runs corvane-merge.exe, and sets the environment the Qt programs read.
# Wine hands no QT_ variable of ours to a Windows program, so these live in
# the prefix's own environment, where every program started in it finds them.
#   wine_prefix.sh CORVANE_MERGE_EXE [TEST_FONT_DIR]
set -eu
merge_exe=$1 fonts=${2:-}
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p10 </dev/null >/dev/null 2>&1 || true
export WINEDEBUG=-all
# The first program waits for the new prefix to be made; the settings go in after.
/usr/lib/wine/wine64 "$merge_exe" --version
set_env() { /usr/lib/wine/wine64 reg add 'HKCU\Environment' /v "$1" /t REG_SZ /d "$2" /f >/dev/null; }
# Qt writes its messages and a test's log to a console only; under wine there is none.
set_env QT_FORCE_STDERR_LOGGING 1
# The offscreen platform reads its fonts from one folder.
[ -z "$fonts" ] || set_env QT_QPA_FONTDIR "Z:${fonts//\//\\}"
