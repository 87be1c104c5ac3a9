#!/bin/bash
# The partition search of the engine driver against TestDisk's on a small sparse disk image
# whose table was wiped (the benchmark's quick mode): both must find the same partitions.
set -u
BUILD=$1
exec python3 "$DAVENSIL_SOURCE_DIR/bench/partitions_vs_testdisk.py" "$BUILD" --quick --repeat 1
