#!/usr/bin/env bash
# Builds and runs the whole test suite: the default build's tests and, where clang is
# present, short runs of the fuzz targets. Pass a preset name (default, sanitize) to build
# only that one.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
    presets=(default)
    if command -v clang++ >/dev/null 2>&1; then
        presets+=(fuzz)
    fi
fi

jobs=$(nproc)
for preset in "${presets[@]}"; do
    echo "== $preset"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
done
