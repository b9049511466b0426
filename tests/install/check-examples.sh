#!/usr/bin/env bash
# Usage: check-examples.sh BUILD-FOLDER EXAMPLES-SOURCE SANITIZE(ON|OFF)
# Installs BUILD-FOLDER into a fresh prefix, builds examples/ against the installed tree
# with find_package(veskutil), runs each example and checks what it prints.
set -euo pipefail
build=$1 examples=$2 sanitize=$3
work=$(mktemp -d)
settings_name=Example-$$.xml
trap 'rm -rf "$work"; rm -f "/dev/shm/sem.$(id -u)$settings_name"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

flags=()
[[ "$sanitize" == ON ]] && flags=(-fsanitize=address,undefined)
cmake -S "$examples" -B "$work/build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/build" >/dev/null

failures=0
# expect_output PROGRAM-AND-ARGUMENTS... -- LINE...: runs it, which must succeed and print
# every LINE among its lines.
expect_output() {
    local command=() line output
    while [[ $1 != -- ]]; do command+=("$1"); shift; done
    shift
    if ! output=$("${command[@]}"); then
        echo "FAIL: ${command[*]} failed:"; echo "$output"; failures=$((failures + 1)); return
    fi
    for line in "$@"; do
        grep -qxF -- "$line" <<< "$output" ||
            { echo "FAIL: ${command[*]} did not print \"$line\":"; echo "$output"
              failures=$((failures + 1)); }
    done
}

# grep reads all of ldd's output: with -q it could end first, and ldd's SIGPIPE would fail
# the pipeline under pipefail although the line was found.
ldd "$work/build/settings_file" | grep "libveskutil.so.36 => $prefix/" >/dev/null ||
    { echo "FAIL: the examples do not load the installed library"; exit 1; }

settings=$work/settings/$settings_name  # its folder is made by the first save
expect_output "$work/build/settings_file" "$settings" -- "runs = 1"
expect_output "$work/build/settings_file" "$settings" -- \
    "program = $settings_name example" "runs = 2"
expect_output "$work/build/text_conversion" -- \
    "text:       Grüße aus Köln" \
    "characters: 14, UTF-8 bytes: 17" \
    "UTF-16:     FEFF 0047 0072 00FC 00DF 0065 0020 0061 0075 0073 0020 004B 00F6 006C 006E" \
    "round trip: same text" \
    "ASCII:      Gr??e aus K?ln"
expect_output "$work/build/shared_counter" 4 200 -- "4 processes x 200 rounds: counter 800"

[[ $failures -eq 0 ]] || exit 1
echo "examples: built against $prefix and ran"
