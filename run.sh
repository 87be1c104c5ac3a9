#!/usr/bin/env bash
# Installs what is missing, builds the program when it is not current and starts it,
# passing the arguments on:
#   ./run.sh                          the program
#   ./run.sh "dsk_file image.dd"      the program with a disk image opened
# A build folder that is configured is not configured again: the build itself re-runs the
# configuration when a CMakeLists.txt changed or a source file came or went, and builds
# nothing when the program is current, so a second start hands over its argument at once.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=${DAVENSIL_BUILD_DIR:-build}
if [ ! -f "$BUILD/build.ninja" ] || [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$BUILD" --parallel "$(nproc)" --target davensil
exec "$BUILD/davensil" "$@"
