#!/usr/bin/env bash
# Compares the symbols a build of libveskutil exports with the list of a release.
#   check-exports.sh LIBRARY LIST     fails (status 1) when a symbol of LIST is missing from
#                                     LIBRARY or changed its kind or size; new symbols are
#                                     listed and allowed
#   check-exports.sh --write LIBRARY  prints LIBRARY's list, for the release being made
# A list holds one defined dynamic symbol a line, sorted: "FUNC name", or "OBJECT name size"
# (the size of a vtable counts its slots, that of a variable its layout).  Names are
# mangled, so a changed parameter type shows as a symbol removed.  Lines starting with "#"
# are comments.
set -euo pipefail

exports_of() {
    readelf --dyn-syms --wide "$1" |
        awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" {
                 if ($4 == "FUNC") print "FUNC " $8
                 else if ($4 == "OBJECT") print "OBJECT " $8 " " $3
                 else print $4 " " $8
             }' | LC_ALL=C sort
}

if [[ ${1:-} == --write && $# -eq 2 ]]; then
    exports_of "$2"
    exit 0
fi
if [[ $# -ne 2 ]]; then
    echo "usage: $0 LIBRARY LIST | $0 --write LIBRARY" >&2
    exit 2
fi
library=$1 list=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -v '^#' "$list" | LC_ALL=C sort > "$work/release"
exports_of "$library" > "$work/now"

# A line of the release that is not in the build: its name is gone, or it changed.
status=0
while read -r kind name rest; do
    now=$(awk -v n="$name" '$2 == n' "$work/now")
    if [[ -z $now ]]; then
        echo "removed: $name"
    else
        echo "changed: $name: was \"$kind $name${rest:+ $rest}\", now \"$now\""
    fi
    status=1
done < <(LC_ALL=C comm -23 "$work/release" "$work/now")
awk '{print $2}' "$work/release" | LC_ALL=C sort > "$work/release.names"
awk '{print $2}' "$work/now" | LC_ALL=C sort > "$work/now.names"
added=$(LC_ALL=C comm -13 "$work/release.names" "$work/now.names" | wc -l)
echo "exports: $(wc -l < "$work/release") of the release checked, $added new"
exit $status
