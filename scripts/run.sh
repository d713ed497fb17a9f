#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages debian-packages.txt
BUILD="$ROOT/build"
configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRV_BUILD_TESTS=OFF -DZRV_BUILD_BENCH=OFF
cmake --build "$BUILD" --target zorvane -j "$JOBS"
exec "$BUILD/bin/zorvane" "$@"
