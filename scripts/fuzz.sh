#!/usr/bin/env bash
# Builds the preset fuzz and runs every fuzz target (tests/fuzz/<name>_fuzz.cpp) for the given seconds
# each (20 by default), from its seeds in tests/fuzz/corpus/<name>/. Fails when any target crashes,
# leaks, hangs or is missing; what a failing target found is kept in build/fuzz/findings/. Up to four
# targets run side by side, each in a home and registry of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

bash scripts/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

root=$PWD
build=$root/build/fuzz
home=$build/fuzz-home
findings=$build/findings
rm -rf "$home" "$findings"
mkdir -p "$findings"
# The settings a user may have, and the machine's own registry, stay out of the runs.
for setting in KTLOV_TRACE KTLOV_TRACE_FILES KTLOV_ASSERTS KTLOV_ORB_CONNECT_TIMEOUT_MS KTLOV_ORB_REPLY_TIMEOUT_MS \
               KTLOGGER_SETTINGS KTLOGGER_LEVEL KTLOGGER_ASSERTS KTLOGGER_FILE KTLOGGER_CAPTURE_FILE; do
  unset "$setting"
done
export LC_ALL=C.UTF-8 KTLOV_TEST_BIN=$build/bin KTLOV_SOURCE_DIR=$root
export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target, in a home and registry of its own: its verdict goes to findings/<name>.verdict.
run_target() {
  local name=$1 program=$build/bin/${1}_fuzz
  local log=$findings/$name.log verdict=$findings/$name.verdict
  if [ ! -x "$program" ]; then
    echo "not built (declare it in tests/fuzz/CMakeLists.txt)" >"$verdict"
    return
  fi
  local own=$home/$name
  mkdir -p "$own/.config/ktlov"
  # New inputs go to a corpus of the build's own; the seeds in the tree are only read.
  local corpus=$build/corpus/$name
  mkdir -p "$corpus"
  if (cd "$own" && HOME=$own XDG_CONFIG_HOME=$own/.config XDG_STATE_HOME=$own/.local/state \
        KTLOV_REGISTRY_HKLM=$own/.config/ktlov/hklm.reg KTLOV_REGISTRY_HKCU=$own/.config/ktlov/hkcu.reg \
        "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" "$root/tests/fuzz/corpus/$name") \
        >"$log" 2>&1; then
    echo "clean, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s" \
      >"$verdict"
  else
    echo "FAILED (input and log in $findings)" >"$verdict"
  fi
}

# Each target takes one core; a few run side by side, leaving the rest of the machine to others.
parallel=$(( $(nproc) / 2 ))
[ "$parallel" -gt 4 ] && parallel=4
[ "$parallel" -lt 1 ] && parallel=1
names=()
for source in tests/fuzz/*_fuzz.cpp; do
  names+=("$(basename "$source" _fuzz.cpp)")
done
for name in "${names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_target "$name" &
done
wait

failed=()
for name in "${names[@]}"; do
  verdict=$(cat "$findings/$name.verdict" 2>/dev/null || echo "FAILED (no verdict)")
  echo "fuzz $name: $verdict"
  case $verdict in
    clean*) ;;
    *) [ -f "$findings/$name.log" ] && tail -n 40 "$findings/$name.log"
       failed+=("$name") ;;
  esac
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
