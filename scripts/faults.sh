#!/usr/bin/env bash
# The long form of the fault campaigns (every test labelled "faults"): 1000 kills of each
# service, longer floods and damage rounds. Builds the default preset, runs them one after
# another and prints each campaign's figure line at the end. KFAULTS_SEED=<n> replays the
# random choices of an earlier run; KFAULTS_LONG=0 runs the short form CI runs.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null || exit 1
cmake --build --preset default -j "$(nproc)" || exit 1

export KFAULTS_LONG="${KFAULTS_LONG:-1}"
ctest --preset default -L faults --output-on-failure
status=$?

echo "== figures"
grep -h '^faults: ' build/default/Testing/Temporary/LastTest.log || echo "(no figure lines)"
exit "$status"
