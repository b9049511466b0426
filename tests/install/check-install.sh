#!/usr/bin/env bash
# Usage: check-install.sh BUILD-FOLDER CONSUMER-SOURCE SANITIZE(ON|OFF)
# Installs BUILD-FOLDER into a fresh prefix, then builds and runs the consumer program against
# the installed tree with pkg-config and with find_package(veskutil); each must load the
# installed libveskutil.so.36.
set -euo pipefail
build=$1 consumer=$2 sanitize=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=()
[[ "$sanitize" == ON ]] && flags=(-fsanitize=address,undefined)

expect_installed_library() {
    local program=$1
    ldd "$program" | grep -q "libveskutil.so.36 => $prefix/" ||
        { echo "$program does not load the installed library:"; ldd "$program"; exit 1; }
    "$program"
}

libdir=$(dirname "$(find "$prefix" -name libveskutil.so.36 | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 "${flags[@]}" "$consumer/consumer.cpp" -o "$work/with-pkg-config" \
    $(pkg-config --cflags --libs veskutil) -Wl,-rpath,"$libdir"
expect_installed_library "$work/with-pkg-config"

cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
expect_installed_library "$work/cmake-build/consumer"
echo "install: both consumers built and ran against $prefix"
