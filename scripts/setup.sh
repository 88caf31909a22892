#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when any is missing: the fuzz targets
# take Clang, its run-times (libFuzzer and the sanitizers are in libclang-rt-14-dev) and llvm-symbolizer.
# Runs as root or through sudo; running it twice installs nothing the second time.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libxerces-c-dev libsqlite3-dev sqlite3 libssl-dev
  libomniorb4-dev omniidl omniorb-idl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libxml2-utils python3
  clang libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
