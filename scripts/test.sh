#!/usr/bin/env bash
# Installs what the tests need, checks the include rules of the layers, builds everything
# with the sanitizers (warnings are errors here) and runs every test. No display and no
# sound device are needed.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
install_packages debian-packages.txt debian-packages-test.txt
# The include rules of the layers, before anything is built.
python3 "$ROOT/scripts/check-layers.py" --self-test
python3 "$ROOT/scripts/check-layers.py" "$ROOT"
# Every source as clang-format writes it.
bash "$ROOT/scripts/check-format.sh"
BUILD="${ZRV_TEST_BUILD_DIR:-$ROOT/build-test}"
# Debug sections are compressed: some 140 test programs with the sanitizers are large.
configure "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DZRV_SANITIZE=ON -DZRV_WERROR=ON \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--compress-debug-sections=zlib
cmake --build "$BUILD" -j "$JOBS"
cd "$BUILD"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j "$JOBS" "$@"
