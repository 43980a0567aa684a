#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The source tree's layers only look down: every quoted include of a folder's
# sources names a folder that folder may use, or one of the library's public
# headers.
# The camera protocol's facts are the lowest layer, beside the common pieces.
# The file formats, the live stream, the parameter table, the protocol and
# the common pieces stay free of Qt, so that programs without a window (zolctl, the library) can
# use them.
#
# usage: layering_test.sh <source root>
set -u
root=${1:?source root}
cd "$root" || exit 2

# folder: the folders its sources may include from (its own always)
rules=(
  "protocol:"
  "common:"
  "viewer/core:protocol common"
  "viewer/imaging:core stream formats protocol common"
  "viewer/pages:imaging core params stream formats protocol common"
  "viewer/app:pages imaging core params stream formats protocol common"
  "params:protocol common"
  "formats:protocol common"
  "stream:formats protocol common"
)

faults=0
for rule in "${rules[@]}"; do
  dir=${rule%%:*}
  allowed="${dir##*/} ${rule#*:}"
  [ -d "$dir" ] || { echo "missing folder $dir"; faults=$((faults + 1)); continue; }
  while IFS=: read -r file line text; do
    name=
    [[ $text =~ \"([^\"]*)\" ]] && name=${BASH_REMATCH[1]}
    case "$name" in ZOL_API.h | ZOL_API_cameras.h) continue ;; esac
    if [[ "$name" != */* ]]; then
      # A bare name is a header beside the source.
      [ -f "${file%/*}/$name" ] && continue
      echo "$file:$line: \"$name\" is neither beside it nor in a folder"
      faults=$((faults + 1))
      continue
    fi
    folder=${name%%/*}
    ok=0
    for a in $allowed; do [ "$folder" = "$a" ] && ok=1; done
    if [ $ok = 0 ]; then
      echo "$file:$line: $dir may not include \"$name\" (it may use: $allowed)"
      faults=$((faults + 1))
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir" --include='*.h' --include='*.cpp' --include='*.c')
done

for dir in protocol common params formats stream; do
  while IFS= read -r hit; do
    echo "$hit: Qt in a folder that must stay free of it"
    faults=$((faults + 1))
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$dir" --include='*.h' --include='*.cpp')
done

if [ $faults -ne 0 ]; then
  echo "$faults include(s) against the layers"
  exit 1
fi
echo "the layers only look down"
