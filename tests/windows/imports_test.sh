#!/bin/bash
# The portable folder ships exactly the DLLs its programs load: every DLL
# that a shipped .exe or .dll (plugins included) imports is Windows' own or
# lies beside corvane.exe, and every DLL beside it is imported by something
# shipped. Qt's and the compiler's runtimes are ours to ship; the rest is the
# system's.
# Usage: imports_test.sh PORTABLE_FOLDER OBJDUMP
set -u
folder=$1 objdump=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ours() { grep -i -E '^(qt6.*|lib.*)\.dll$'; }

imported=$(find "$folder" -iname '*.exe' -o -iname '*.dll' | while read -r f; do
  "$objdump" -p "$f" | awk '/DLL Name:/ { print $3 }'
done | sort -fu)
beside=$(find "$folder" -maxdepth 1 -iname '*.dll' -printf '%f\n' | sort -fu)

for dll in $(echo "$imported" | ours); do
  echo "$beside" | grep -qix "$dll" || fail "$dll is imported but not shipped"
done
for dll in $beside; do
  echo "$imported" | grep -qix "$dll" || fail "$dll is shipped but nothing shipped imports it"
done
echo "imported: $(echo $imported)"
echo "shipped beside corvane.exe: $(echo $beside)"
echo "$failures failure(s)"
[ "$failures" = 0 ]
