#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file of the tree carries no SPDX licence line; names
# each such file.
set -euo pipefail
root=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
cd "$root"
missing=0
while IFS= read -r -d '' f; do
  if ! head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later'; then
    echo "no SPDX licence line: $f"
    missing=1
  fi
done < <(find core platform gui tools tests bench scripts cmake packaging .ci docs \
           -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' \
           -o -name '*.bash' -o -name '*.cmake' -o -name 'CMakeLists.txt' -o -name run \) \
           -print0 2>/dev/null;
         printf '%s\0' CMakeLists.txt run.sh test.sh)
exit "$missing"
