#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# licence_test.sh SOURCE_DIR: every source file of the project says its
# licence (an SPDX-License-Identifier: MIT line among its first three lines),
# and the licence text is there.
set -uo pipefail
root="$1"
failed=0
[ -f "$root/LICENSE" ] && grep -q "^MIT License" "$root/LICENSE" || { echo "FAIL: no MIT LICENSE file"; failed=1; }
while IFS= read -r -d '' f; do
  head -n 3 "$f" | grep -q "SPDX-License-Identifier: MIT" || { echo "FAIL: no licence line: ${f#$root/}"; failed=1; }
done < <(find "$root" \( -path "$root/.git" -o -path "$root/build*" -o -path "*/corpus" -o -path "$root/debian/.debhelper" \
           -o -path "$root/obj-*" \) -prune -o -type f \
         \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.py' -o -name '*.sh' -o -name '*.cmake' \
            -o -name 'CMakeLists.txt' -o -name '*.in' -o -name '*.map' -o -name '*.supp' -o -name '*.desktop' \) -print0)
exit $failed
