#!/usr/bin/env bash
# Builds the module and runs the command-line host with the sample remote configuration.
# Further arguments go to the host (see --help), for example --start-delay-ms 500.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target crossaccounttransfer-host crossaccounttransfer
exec build/default/bin/crossaccounttransfer-host samples/remote-config.json "$@"
