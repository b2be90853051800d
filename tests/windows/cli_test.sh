#!/bin/bash
# corvane-merge.exe under wine64, judged against the Linux build of the same
# sources: the corpus's facts and self-merges byte for byte, and the promises
# about the output (refusals, replacing, nothing left after a failure).
# Usage: cli_test.sh WINDOWS_EXE LINUX_BINARY CORPUS_DIR HOLD_FILE_EXE
# Exit 77 (skipped, with the reason) when the Linux build or the corpus is not there.
set -u
exe=$(realpath -m "$1") linux=$(realpath -m "$2") corpus=$(realpath -m "$3") hold_file=$(realpath -m "$4")
: "${WINEPREFIX:?}"
export WINEDEBUG=-all LC_ALL=C.UTF-8
wine=/usr/lib/wine/wine64

if [ ! -x "$linux" ]; then
  echo "SKIPPED: no Linux corvane-merge at $linux to compare with (build the Linux tree first)"
  exit 77
fi

if [ ! -f "$corpus/bw64_rect_16bit.wav" ]; then
  echo "SKIPPED: no corpus at $corpus (set CORVANE_CORPUS_DIR)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
win() { "$wine" "$exe" "$@"; }
# Keeps one wine server up for the whole run; it goes by itself afterwards.
/usr/lib/wine/wineserver -p10 </dev/null >/dev/null 2>&1

# The corpus listed by both builds: the same bytes, the same status.
mapfile -t files < <(ls "$corpus"/*.wav)
"$linux" --info "${files[@]}" >"$work/info.linux" 2>"$work/info.linux.err"
l_status=$?
win --info "${files[@]}" >"$work/info.win" 2>"$work/info.win.err"
w_status=$?
if cmp -s "$work/info.linux" "$work/info.win" && [ "$l_status" = "$w_status" ]; then
  pass "--info on ${#files[@]} corpus files: $(wc -l <"$work/info.win") lines identical, status $w_status"
else
  fail "--info differs (status linux $l_status, windows $w_status)"
  diff "$work/info.linux" "$work/info.win" | head -20
fi

# And their markers.
"$linux" --cues "${files[@]}" >"$work/cues.linux" 2>"$work/cues.linux.err"
l_status=$?
win --cues "${files[@]}" >"$work/cues.win" 2>"$work/cues.win.err"
w_status=$?
if cmp -s "$work/cues.linux" "$work/cues.win" && cmp -s "$work/cues.linux.err" "$work/cues.win.err" &&
   [ "$l_status" = "$w_status" ]; then
  pass "--cues on the corpus: $(wc -l <"$work/cues.win") lines and $(wc -l <"$work/cues.win.err") warnings identical"
else
  fail "--cues differs (status linux $l_status, windows $w_status)"
  diff "$work/cues.linux" "$work/cues.win" | head -10
  diff "$work/cues.linux.err" "$work/cues.win.err" | head -10
fi

# Each corpus file merged with itself: output, status and message identical.
mkdir -p "$work/L" "$work/W"
same=0 refused=0
for f in "${files[@]}"; do
  name=$(basename "$f")
  (cd "$work/L" && "$linux" -o out.wav "$f" "$f" >/dev/null 2>err.txt; echo $? >status)
  (cd "$work/W" && win -o out.wav "$f" "$f" >/dev/null 2>err.txt; echo $? >status)
  if ! cmp -s "$work/L/status" "$work/W/status" || ! cmp -s "$work/L/err.txt" "$work/W/err.txt"; then
    fail "$name: status $(cat "$work/L/status") / $(cat "$work/W/status"), messages:"
    cat "$work/L/err.txt" "$work/W/err.txt"
  elif [ -e "$work/L/out.wav" ] || [ -e "$work/W/out.wav" ]; then
    if cmp -s "$work/L/out.wav" "$work/W/out.wav"; then same=$((same + 1)); else fail "$name: merged bytes differ"; fi
  else
    refused=$((refused + 1))
  fi
  rm -f "$work/L/out.wav" "$work/W/out.wav"
  if [ -n "$(ls -A "$work/W" | grep -v -e '^err.txt$' -e '^status$')" ]; then
    fail "$name: left behind: $(ls -A "$work/W")"
  fi
done
pass "self-merges: $same outputs identical to Linux's byte for byte, $refused refused alike"

# The scenes below run in a folder of their own.
d="$work/scene"
mkdir -p "$d"
cd "$d" || exit 1
cp "$corpus/bw64_rect_16bit.wav" a.wav
cp "$corpus/bw64_rect_24bit.wav" other.wav
listing() { ls -A | tr '\n' ' '; }

# Mismatched inputs: refused, naming the file, nothing written.
before=$(listing)
win -o out.wav a.wav other.wav 2>../mismatch.err >/dev/null
status=$?
if [ "$status" = 1 ] && grep -q "other.wav" ../mismatch.err && [ "$(listing)" = "$before" ]; then
  pass "mismatched inputs refused: $(head -1 ../mismatch.err)"
else
  fail "mismatched inputs: status $status, folder now $(listing)"; cat ../mismatch.err
fi

# The output is an input under another spelling: refused by identity.
cp a.wav b.wav
a_sum=$(md5sum <a.wav)
for spelling in A.WAV ./b.WAV "$d/A.wav" 'Z:'"${d//\//\\}"'\a.wav'; do
  win -o "$spelling" a.wav b.wav 2>../same.err >/dev/null
  status=$?
  if [ "$status" = 1 ] && grep -q "is the same file as input" ../same.err && [ "$(md5sum <a.wav)" = "$a_sum" ]; then
    pass "output $spelling refused: $(cat ../same.err)"
  else
    fail "output $spelling: status $status: $(cat ../same.err)"
  fi
done

# No replacing without --force; with it, the new merge in place.
win -o out.wav a.wav b.wav 2>/dev/null
"$linux" -o "$work/expected.wav" a.wav b.wav
old_sum=$(md5sum <out.wav)
win -o out.wav a.wav a.wav b.wav 2>../exists.err >/dev/null
status=$?
if [ "$status" = 1 ] && grep -q "already exists" ../exists.err && [ "$(md5sum <out.wav)" = "$old_sum" ] &&
   cmp -s out.wav "$work/expected.wav"; then
  pass "existing output kept: $(cat ../exists.err)"
else
  fail "existing output: status $status: $(cat ../exists.err)"
fi
win -f -o out.wav a.wav a.wav b.wav 2>../force.err >/dev/null
status=$?
"$linux" -o "$work/expected3.wav" a.wav a.wav b.wav
if [ "$status" = 0 ] && cmp -s out.wav "$work/expected3.wav"; then
  pass "--force replaced the output with the new merge"
else
  fail "--force: status $status: $(cat ../force.err)"
fi

# The output read back and compared with the inputs.
win --verify -f -o out.wav a.wav b.wav >../verify.out 2>../verify.err
status=$?
# Past the cache (unbuffered, in whole sectors), and saying from where.
verified="verified: $(( $(stat -c %s a.wav) * 2 - 88 )) bytes read back from "
if [ "$status" = 0 ] && [[ "$(cat ../verify.out)" == "$verified"?* ]]; then
  pass "--verify: $(cat ../verify.out)"
else
  fail "--verify: status $status: $(cat ../verify.out ../verify.err)"
fi

# A merge that fails leaves the old output intact and no file of ours behind.
old_sum=$(md5sum <out.wav)
before=$(listing)
win -f -o out.wav a.wav missing.wav 2>../fail.err >/dev/null
status=$?
if [ "$status" = 1 ] && [ "$(md5sum <out.wav)" = "$old_sum" ] && [ "$(listing)" = "$before" ]; then
  pass "failed merge (an input missing) left the old output: $(cat ../fail.err)"
else
  fail "failed merge: status $status, folder $(listing): $(cat ../fail.err)"
fi

# A killed merge's hidden file is removed by the next merge in that folder;
# not one a live merge holds, nor an input of the merge itself.
printf 'stale' >.out.wav.corvane-abcd1234
printf 'live' >.live.wav.corvane-abcd1234
cp b.wav .b.wav.corvane-20241231
touch -d '1 hour ago' .out.wav.corvane-abcd1234 .b.wav.corvane-20241231
# The live one is held open, as its writer holds it, sharing no deletion.
"$wine" "$hold_file" .live.wav.corvane-abcd1234 60 >../held &
hold_pid=$!
for _ in $(seq 1 100); do grep -q held ../held && break; sleep 0.1; done
win -f -o out.wav a.wav .b.wav.corvane-20241231 2>../stale.err >/dev/null
status=$?
kill "$hold_pid" 2>/dev/null
wait "$hold_pid" 2>/dev/null
if [ "$status" = 0 ] && [ ! -e .out.wav.corvane-abcd1234 ] && [ -e .live.wav.corvane-abcd1234 ] &&
   cmp -s .b.wav.corvane-20241231 b.wav && cmp -s out.wav "$work/expected.wav"; then
  pass "a killed merge's hidden file was removed; a live one and an input so named were kept"
else
  fail "leftover: status $status, folder $(listing): $(cat ../stale.err)"
fi
rm -f .live.wav.corvane-abcd1234 .b.wav.corvane-20241231

# Names Windows takes for devices: refused before the copy, whatever the case and extension.
before=$(listing)
for name in CON.wav prn.WAV Aux nul.take.wav COM1.wav lpt9.WAV 'CONIN$.wav' 'conout$'; do
  win -o "$name" a.wav b.wav 2>../device.err >/dev/null
  status=$?
  if [ "$status" = 1 ] && grep -q "Windows takes this name for a device" ../device.err && [ "$(listing)" = "$before" ]; then
    pass "device name $name refused"
  else
    fail "device name $name: status $status, folder $(listing): $(cat ../device.err)"
  fi
done

# --join-markers names each input by its file name, also from a path typed with backslashes.
mkdir -p "$WINEPREFIX/drive_c/music"
cp a.wav "$WINEPREFIX/drive_c/music/in.wav"
win --join-markers -o joined.wav 'C:\music\in.wav' b.wav 2>../join.err >/dev/null
status=$?
"$linux" --join-markers -o "$work/joined.wav" "$WINEPREFIX/drive_c/music/in.wav" b.wav 2>/dev/null
if [ "$status" = 0 ] && cmp -s joined.wav "$work/joined.wav"; then
  pass "--join-markers with C:\\music\\in.wav: labels as on Linux ($("$linux" --cues joined.wav | grep -c in.wav) naming in.wav)"
else
  fail "--join-markers with C:\\music\\in.wav: status $status: $(cat ../join.err); $("$linux" --cues joined.wav 2>&1 | head -5)"
fi
rm -rf "$WINEPREFIX/drive_c/music" joined.wav

# Names beyond ASCII arrive as UTF-8 and come back so in the messages.
cp a.wav "片段 é.wav"
win -o "合并 ü.wav" "片段 é.wav" b.wav 2>../utf8.err >/dev/null
status=$?
win -o "合并 ü.wav" "片段 é.wav" 2>../utf8-again.err >/dev/null
if [ "$status" = 0 ] && cmp -s "合并 ü.wav" "$work/expected.wav" && grep -q "合并 ü.wav" ../utf8-again.err; then
  pass "UTF-8 names: merged, and named in the message: $(cat ../utf8-again.err)"
else
  fail "UTF-8 names: status $status: $(cat ../utf8.err ../utf8-again.err)"
fi

# Interrupted mid-copy (wine turns SIGINT into the console's Ctrl+C): the
# merge stops, says so, and leaves the old output and nothing else.
big_args=()
for _ in $(seq 1 400); do big_args+=(a.wav); done
cp "$work/expected.wav" old.wav
old_sum=$(md5sum <old.wav)
before=$(listing)
"$wine" "$exe" -f -o old.wav "${big_args[@]}" "${big_args[@]}" 2>../cancel.err >/dev/null &
pid=$!
# Interrupted once its hidden file exists, that is, in the middle of the copy.
for _ in $(seq 1 200); do
  compgen -G '.old.wav.corvane-*' >/dev/null && break
  sleep 0.05
done
kill -INT "$pid"
wait "$pid"
status=$?
if [ "$status" = 1 ] && grep -q "cancelled" ../cancel.err && [ "$(md5sum <old.wav)" = "$old_sum" ] &&
   [ "$(listing)" = "$before" ]; then
  pass "interrupted merge: $(cat ../cancel.err)"
else
  fail "interrupted merge: status $status, folder $(listing): $(cat ../cancel.err)"
fi

# A live merge of this build in a folder that the Linux build cleans at the
# same time: Linux's lock does not see Windows' sharing mode, the file's age
# keeps it alive.
cp "$work/expected.wav" old.wav
"$wine" "$exe" -f -o old.wav "${big_args[@]}" "${big_args[@]}" "${big_args[@]}" 2>../cross.err >/dev/null &
pid=$!
for _ in $(seq 1 3000); do
  compgen -G '.old.wav.corvane-*' >/dev/null && break
  sleep 0.02
done
live=$(compgen -G '.old.wav.corvane-*')
"$linux" -o linux.wav a.wav b.wav 2>../cross-linux.err
l_status=$?
wait "$pid"
status=$?
"$linux" -o "$work/expected-big.wav" "${big_args[@]}" "${big_args[@]}" "${big_args[@]}" 2>/dev/null
if [ -n "$live" ] && [ "$status" = 0 ] && [ "$l_status" = 0 ] && cmp -s old.wav "$work/expected-big.wav"; then
  pass "a live merge ($live) survived the Linux build's clean-up of its folder"
else
  fail "cross-platform clean-up: live file '$live', status $status / $l_status: $(cat ../cross.err ../cross-linux.err)"
fi
rm -f linux.wav

# Four -f merges onto one output at once: each publishes in its turn (a move
# onto a name another merge is moving onto waits for it), none fails after
# its copy, and what stays is a whole output.
# Long inputs, so that the copies overlap and their publishing meets.
sox -n -r 44100 -b 16 -c 2 long.wav synth 60 sine 440
"$linux" -o "$work/expected-long.wav" long.wav long.wav long.wav 2>/dev/null
pids=()
for i in 1 2 3 4; do
  "$wine" "$exe" -f -o old.wav long.wav long.wav long.wav 2>"../race$i.err" >/dev/null &
  pids+=($!)
done
statuses=
for p in "${pids[@]}"; do wait "$p"; statuses="$statuses $?"; done
if [ "$statuses" = " 0 0 0 0" ] && cmp -s old.wav "$work/expected-long.wav" && ! compgen -G '.old.wav.corvane-*' >/dev/null; then
  pass "four -f merges onto one output at once: all succeeded, the output whole, nothing left"
else
  fail "four -f merges onto one output:$statuses: $(cat ../race*.err); $(ls -A)"
fi
rm -f "$work/expected-big.wav" "$work/expected-long.wav" long.wav

echo "$failures failure(s)"
[ "$failures" = 0 ]
