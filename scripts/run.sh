#!/usr/bin/env bash
# Installs what is missing, builds, registers the module and runs the host program on the samples.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
# Registers the module in the user's registry files, as its set-up does on Windows, so that a host finds
# its classes through the registry.
"$bin/regsvr32" /s "$(pwd)/$bin/libktlov.so"

# The Java server of the samples: their configuration names the build's java launcher through this.
export KTConfig11="$(pwd)/samples/KTConfig.xml"
export KTLOV_JAVA_HOME="$(pwd)/$bin/javahome"
exec "$bin/lovhost" --samples samples "$@"
