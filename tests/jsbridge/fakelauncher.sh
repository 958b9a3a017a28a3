#!/bin/sh
# Stands in for the suite's compact launcher beside the test binary: writes every argument it
# was started with, each ended by a NUL byte, to the file CAT_LAUNCHER_RECORD names. The file
# appears whole, so a test may wait for it to exist.
[ -n "$CAT_LAUNCHER_RECORD" ] || exit 1
for argument in "$@"; do printf '%s\0' "$argument"; done > "$CAT_LAUNCHER_RECORD.part"
mv "$CAT_LAUNCHER_RECORD.part" "$CAT_LAUNCHER_RECORD"
