#!/usr/bin/env bash
# Usage: check-components.sh BUILD-FOLDER SOURCE-FOLDER LIBDIR BINDIR INCLUDEDIR MANDIR DATADIR
# Installs each install component of BUILD-FOLDER alone into a prefix of its own and checks
# its files against tests/install/components/<component>.txt; then checks that a full
# install holds nothing outside the components, that Development holds every public header,
# and that the tool of the Runtime prefix starts with no help from the loader's path.
set -euo pipefail
build=$1 source=$2
folders=(-e "s|@LIBDIR@|$3|g" -e "s|@BINDIR@|$4|g" -e "s|@INCLUDEDIR@|$5|g"
         -e "s|@MANDIR@|$6|g" -e "s|@DATADIR@|$7|g")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

files_in() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort); }

# check_component NAME: the installed files of NAME against its list of patterns.
check_component() {
    local name=$1 prefix=$work/$1 file pattern optional matched
    cmake --install "$build" --prefix "$prefix" --component "$name" >/dev/null
    files_in "$prefix" > "$work/$name.files"
    sed "${folders[@]}" "$source/tests/install/components/$name.txt" | grep -v '^#' |
        grep -v '^$' > "$work/$name.patterns"
    while read -r file; do
        matched=no
        while read -r pattern; do
            pattern=${pattern#\? }
            # shellcheck disable=SC2053
            [[ $file == $pattern ]] && { matched=yes; break; }
        done < "$work/$name.patterns"
        [[ $matched == yes ]] || fail "$name installs $file, which its list does not name"
    done < "$work/$name.files"
    while read -r pattern; do
        optional=no
        [[ $pattern == '? '* ]] && { optional=yes; pattern=${pattern#\? }; }
        matched=no
        while read -r file; do
            # shellcheck disable=SC2053
            [[ $file == $pattern ]] && { matched=yes; break; }
        done < "$work/$name.files"
        [[ $matched == yes || $optional == yes ]] || fail "$name installs nothing for $pattern"
    done < "$work/$name.patterns"
}

check_component Runtime
check_component Development

cmake --install "$build" --prefix "$work/all" >/dev/null
files_in "$work/all" > "$work/all.files"
sort -u "$work/Runtime.files" "$work/Development.files" > "$work/components.files"
comm -23 "$work/all.files" "$work/components.files" | while read -r file; do
    echo "FAIL: $file belongs to no component"
done | tee "$work/outside" 
[[ -s "$work/outside" ]] && failures=$((failures + 1))
comm -12 "$work/Runtime.files" "$work/Development.files" | while read -r file; do
    echo "FAIL: $file is in both components"
done | tee "$work/both"
[[ -s "$work/both" ]] && failures=$((failures + 1))

for header in "$source"/libraries/veskutil/*.h; do
    grep -qx "$5/veskutil/$(basename "$header")" "$work/Development.files" ||
        fail "Development lacks the public header $(basename "$header")"
done

# The Runtime prefix alone: the tool must find its library without LD_LIBRARY_PATH.
if [[ -x "$work/Runtime/$4/veskutil" ]]; then
    env -u LD_LIBRARY_PATH "$work/Runtime/$4/veskutil" version > "$work/version" ||
        fail "the tool of the Runtime prefix does not start"
    grep -q "^libveskutil " "$work/version" || fail "the tool printed no version"
fi

[[ $failures -eq 0 ]] || exit 1
echo "components: Runtime $(wc -l < "$work/Runtime.files") files, Development $(wc -l < "$work/Development.files") files"
