#!/usr/bin/env bash
# Copies the library and its architecture note into a temporary folder, plants one fault of
# each kind scripts/check-architecture exists for, and expects exactly those faults reported
# (and a clean copy reported clean).  Usage: check-reports-faults.sh top-folder
set -euo pipefail
top=$1
copy=$(mktemp -d "${TMPDIR:-/tmp}/check-architecture.XXXXXX")
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/docs"
cp -r "$top/libraries" "$copy/"
cp "$top/docs/architecture.md" "$copy/docs/"
check="$top/scripts/check-architecture"

"$check" "$copy" || { echo "a clean copy of the tree is reported faulty" >&2; exit 1; }

src=$copy/libraries/veskutil/src
printf '#include "VeskSettings.h"\n' > "$src/text/upward.cpp"
printf '#include "text/c_str_private.h"\n' > "$src/settings/private_reach.cpp"
printf '#include "c_str_private.h"\n' > "$src/paths/foreign_private.cpp"
printf '#include "memory/allocation_fault_internal.h"\n' > "$copy/libraries/veskutil/c_leak.h"
printf '#include "memory/allocation_fault_internal.h"\n' >> "$copy/libraries/veskutil/c_list.h"
list_line=$(wc -l < "$copy/libraries/veskutil/c_list.h")
touch "$src/stray.cpp"
mkdir "$src/misc" && touch "$src/misc/nested.cpp"
sed -i 's/^| `paths` | `c_path.h`, `tpath.h` | `common`, `memory`, `text`/&, `process`/' \
    "$copy/docs/architecture.md"

expected="docs/architecture.md: paths may include process, which is not below it
libraries/veskutil/c_leak.h: not a public header of any family's line in docs/architecture.md
libraries/veskutil/c_list.h:$list_line: #include \"memory/allocation_fault_internal.h\": a public header includes no internal header
libraries/veskutil/src/stray.cpp: outside the family folders libraries/veskutil/src/<family>/
libraries/veskutil/src/misc/nested.cpp: outside the family folders libraries/veskutil/src/<family>/
libraries/veskutil/src/text/upward.cpp:1: #include \"VeskSettings.h\": public header of settings, which text's line does not allow
libraries/veskutil/src/paths/foreign_private.cpp:1: #include \"c_str_private.h\": neither a public header nor a header of its own folder
libraries/veskutil/src/settings/private_reach.cpp:1: #include \"text/c_str_private.h\": text's own header, not its internal interface (*_internal.h)"
status=0
reported=$("$check" "$copy") || status=$?
if [[ $status -ne 1 || "$(sort <<<"$reported")" != "$(sort <<<"$expected")" ]]; then
    echo "expected exit status 1 and these faults:" >&2
    echo "$expected" >&2
    echo "got exit status $status and:" >&2
    echo "$reported" >&2
    exit 1
fi
