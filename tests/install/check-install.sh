#!/usr/bin/env bash
# Usage: check-install.sh BUILD-FOLDER CONSUMER-SOURCE SANITIZE(ON|OFF)
# Installs BUILD-FOLDER into a fresh prefix, then builds and runs the consumer program against
# the installed tree with pkg-config and with find_package(veskutil); each must load the
# installed libveskutil.so.36.  pugixml is handed over from a prefix of its own, outside the
# compiler's default include path: only the packages' dependency on pugixml can bring its
# headers to the consumer (the consumer checks that its pugixml.hpp came from there).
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
    # grep reads all of ldd's output: with -q it could end first, and ldd's SIGPIPE would fail
    # the pipeline under pipefail although the line was found.
    ldd "$program" | grep "libveskutil.so.36 => $prefix/" >/dev/null ||
        { echo "$program does not load the installed library:"; ldd "$program"; exit 1; }
    "$program"
}

# A pugixml prefix of its own: copies of the system's headers (marked) and package files
# that point at them and at the system's library.
make_pugixml_prefix() {
    local pugi=$1 system_include system_libdir
    system_include=$(pkg-config --variable=includedir pugixml)
    system_libdir=$(pkg-config --variable=libdir pugixml)
    mkdir -p "$pugi/include" "$pugi/lib/pkgconfig" "$pugi/lib/cmake/pugixml"
    cp "$system_include/pugiconfig.hpp" "$pugi/include/"
    { cat "$system_include/pugixml.hpp"; echo '#define VESKUTIL_TEST_PUGIXML_FROM_ITS_PREFIX 1'; } \
        > "$pugi/include/pugixml.hpp"
    cat > "$pugi/lib/pkgconfig/pugixml.pc" <<PC
Name: pugixml
Description: pugixml from a prefix of its own
Version: $(pkg-config --modversion pugixml)
Cflags: -I$pugi/include
Libs: -L$system_libdir -lpugixml
PC
    cat > "$pugi/lib/cmake/pugixml/pugixml-config.cmake" <<CMAKE
add_library(pugixml::pugixml SHARED IMPORTED)
set_target_properties(pugixml::pugixml PROPERTIES
  IMPORTED_LOCATION "$system_libdir/libpugixml.so"
  INTERFACE_INCLUDE_DIRECTORIES "$pugi/include")
CMAKE
    cat > "$pugi/lib/cmake/pugixml/pugixml-config-version.cmake" <<CMAKE
set(PACKAGE_VERSION "$(pkg-config --modversion pugixml)")
set(PACKAGE_VERSION_COMPATIBLE TRUE)
CMAKE
}
make_pugixml_prefix "$work/pugixml"

libdir=$(dirname "$(find "$prefix" -name libveskutil.so.36 | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig:$work/pugixml/lib/pkgconfig
# shellcheck disable=SC2046
c++ -std=c++17 "${flags[@]}" "$consumer/consumer.cpp" -o "$work/with-pkg-config" \
    $(pkg-config --cflags --libs veskutil) -Wl,-rpath,"$libdir"
expect_installed_library "$work/with-pkg-config"

cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix;$work/pugixml" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
expect_installed_library "$work/cmake-build/consumer"
echo "install: both consumers built and ran against $prefix"
