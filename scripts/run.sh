#!/usr/bin/env bash
# Installs what is missing, builds, registers the module and runs the host program on the samples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
if [ ! -x "$bin/lovhost" ]; then
  echo "Built. The host program is not part of this build yet."
  exit 0
fi
exec "$bin/lovhost" --samples samples "$@"
