#!/usr/bin/env bash
# Builds the preset fuzz and runs every fuzz target (tests/fuzz/<name>_fuzz.cpp) for the given seconds
# each (20 by default), from its seeds in tests/fuzz/corpus/<name>/. Fails when any target crashes,
# leaks, hangs or is missing; what a failing target found is kept in build/fuzz/findings/.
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
rm -rf "$home"
mkdir -p "$home/.config/ktlov" "$findings"
# The settings a user may have, and the machine's own registry, stay out of the runs.
for setting in KTLOV_TRACE KTLOV_TRACE_FILES KTLOV_ASSERTS KTLOV_ORB_CONNECT_TIMEOUT_MS KTLOV_ORB_REPLY_TIMEOUT_MS \
               KTLOGGER_SETTINGS KTLOGGER_LEVEL KTLOGGER_ASSERTS KTLOGGER_FILE KTLOGGER_CAPTURE_FILE; do
  unset "$setting"
done
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_STATE_HOME=$home/.local/state LC_ALL=C.UTF-8
export KTLOV_REGISTRY_HKLM=$home/.config/ktlov/hklm.reg KTLOV_REGISTRY_HKCU=$home/.config/ktlov/hkcu.reg
export KTLOV_TEST_BIN=$build/bin KTLOV_SOURCE_DIR=$root
export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for source in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$source" _fuzz.cpp)
  program=$build/bin/${name}_fuzz
  if [ ! -x "$program" ]; then
    echo "fuzz $name: not built (declare it in tests/fuzz/CMakeLists.txt)"
    failed+=("$name")
    continue
  fi
  # New inputs go to a corpus of the build's own; the seeds in the tree are only read.
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  log=$findings/$name.log
  if (cd "$home" && "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" "$corpus" "$root/tests/fuzz/corpus/$name") \
        >"$log" 2>&1; then
    echo "fuzz $name: clean, $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs in ${seconds}s"
  else
    echo "fuzz $name: FAILED (input and log in $findings)"
    tail -n 40 "$log"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
