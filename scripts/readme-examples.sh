#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's examples, run as a reader runs them: scripts/readme-examples.sh
# [README [BUILD]] takes every fenced block of README (default README.md) marked
# `sh` or `python`, in order, and runs it on the simulated camera in a scratch
# folder that looks like the checkout (its files linked, build/ and build-run/
# both the tree BUILD, default build/, that scripts/test.sh has built, so that
# the README's build commands find it built, build-deb/ the packages it has
# built), with HOME there too. Blocks marked
# otherwise (`text`, `cmake`, ...) are notation and are not run.
#  - A block's exports reach the blocks after it, as in one shell.
#  - A command whose comment says "until Ctrl-C" runs until it ends by itself
#    or for ZOL_README_BOUND seconds (default 8), then gets Ctrl-C (SIGINT),
#    and SIGKILL 5 s later; still running then is a pass (a kill is noted),
#    an error or a crash before is a failure.
#  - `bash scripts/test.sh` is not run: it is what runs this.
#  - Each block has ZOL_README_BLOCK_SECONDS (default 300) in all.
#  - Windows open on the X display, under Xvfb (xvfb-run) when there is none.
# The first command that fails ends the run with exit 1, naming the README's
# line. Debian packages that a block installs are purged at the end.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
readme="$(cd "$(dirname "${1:-$here/README.md}")" && pwd)/$(basename "${1:-$here/README.md}")"
build="$(cd "${2:-$here/build}" && pwd)"
readme_name="$(basename "$readme")"

if [ -z "${DISPLAY:-}" ] && [ -z "${ZOL_README_UNDER_XVFB:-}" ]; then
  ZOL_README_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" "$readme" "$build"
fi
unset QT_QPA_PLATFORM WAYLAND_DISPLAY   # the windows open on the X display

scratch="$(mktemp -d "${TMPDIR:-/tmp}/zol-readme.XXXXXX")"
packages=(libzol-api1 libzol-api-dev zol-tools zol-viewer python3-zol gstreamer1.0-zol)
installed_before="$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | grep -c ' installed$' || true)"
cleanup() {
  local status=$?
  # Packages the examples installed (none were before) go again.
  if [ "$installed_before" = 0 ] &&
     dpkg-query -W -f='${Status}\n' "${packages[@]}" 2>/dev/null | grep -q ' installed$'; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y "${packages[@]}" >/dev/null 2>&1 || status=1
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT

# The scratch folder: the checkout's files as links, the build trees as the
# one already built, a home of its own.
work="$scratch/checkout"
mkdir -p "$work" "$scratch/home" "$scratch/blocks"
for entry in "$here"/* "$here"/.[!.]*; do
  name="$(basename "$entry")"
  case "$name" in build*|.git|obj-*) continue ;; esac
  ln -s "$entry" "$work/$name"
done
ln -s "$build" "$work/build"
# The packages scripts/debian-packages.sh has built (scripts/package.sh keeps
# them when they are built from this tree).
if [ -d "$here/build-deb" ]; then ln -s "$here/build-deb" "$work/build-deb"; fi
ln -s "$build" "$work/build-run"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export HOME="$scratch/home"
unset ZOL_DEVICE GST_PLUGIN_PATH PYTHONPATH ZOL_API_LIBRARY

# The blocks, one file each, and a list: FILE KIND README-LINE.
python3 - "$readme" "$scratch/blocks" <<'PY'
import re, shlex, sys
readme, out = sys.argv[1], sys.argv[2]
lines = open(readme, encoding="utf-8").read().split("\n")
blocks, kind, start, body = [], None, 0, []
for number, line in enumerate(lines, 1):
    fence = re.match(r"^```(\S*)\s*$", line)
    if kind is None and fence:
        kind, start, body = fence.group(1), number, []
    elif kind is not None and line.startswith("```"):
        if kind in ("sh", "python"):
            blocks.append((kind, start, body))
        kind = None
    elif kind is not None:
        body.append((number, line))
listing = []
for index, (kind, start, body) in enumerate(blocks, 1):
    name = f"{out}/block{index:02d}." + ("sh" if kind == "sh" else "py")
    with open(name, "w", encoding="utf-8") as f:
        if kind == "python":
            f.write("\n".join(text for _, text in body) + "\n")
        else:
            # A command continued over several lines (a final backslash) is one.
            logical = []
            for number, text in body:
                if logical and logical[-1][1].endswith("\\"):
                    logical[-1] = (logical[-1][0], logical[-1][1][:-1].rstrip() + " " + text.strip())
                else:
                    logical.append((number, text))
            for number, text in logical:
                command = text.split(" #")[0].strip() if not text.lstrip().startswith("#") else ""
                if not command:
                    f.write(text + "\n")
                elif command == "bash scripts/test.sh":
                    f.write(f"echo '{readme.split('/')[-1]}:{number}: not run here: {command} is what runs this stage'\n")
                elif "until Ctrl-C" in text:
                    f.write(f"zol_line={number}; zol_until_stopped {shlex.quote(command)}\n")
                else:
                    f.write(f"zol_line={number}; {text}\n")
    listing.append(f"{name} {kind} {start}")
open(f"{out}/list", "w").write("\n".join(listing) + "\n")
PY

state="$scratch/state"
export -p >"$state"
bound="${ZOL_README_BOUND:-8}"
python="$(command -v /usr/bin/python3 || command -v python3)"
block_seconds="${ZOL_README_BLOCK_SECONDS:-300}"
cat >"$scratch/prelude.sh" <<EOF
set -eEo pipefail
source "$state"
cd "$work"
zol_line=0
trap 'echo "$readme_name:\$zol_line: failed (exit \$?): \$BASH_COMMAND" >&2' ERR
trap 'kill \$(jobs -p) 2>/dev/null || true' EXIT
# A command that runs until Ctrl-C: $bound s, then SIGINT (SIGKILL 5 s later).
zol_until_stopped() {
  local status=0
  timeout -s INT -k 5 $bound bash -c "\$1" || status=\$?
  if [ "\$status" = 137 ]; then echo "$readme_name:\$zol_line: did not end within 5 s of Ctrl-C; killed" >&2; fi
  if [ "\$status" = 124 ] || [ "\$status" = 137 ]; then status=0; fi
  if [ "\$status" != 0 ]; then echo "$readme_name:\$zol_line: ended with exit \$status before Ctrl-C: \$1" >&2; return "\$status"; fi
}
EOF

failed=0
while read -r file kind line; do
  echo "== $readme_name:$line ($kind block)"
  if [ "$kind" = sh ]; then
    { cat "$scratch/prelude.sh" "$file"; echo "export -p >'$state.next'"; } >"$file.run"
    status=0
    timeout -k 10 "$block_seconds" bash "$file.run" || status=$?
    if [ "$status" = 0 ]; then mv "$state.next" "$state"; fi
  else
    status=0
    # Debian's python3, which the README's Python section is written for.
    (source "$state" && cd "$work" && timeout -k 10 "$block_seconds" "$python" "$file") || status=$?
  fi
  if [ "$status" != 0 ]; then
    [ "$status" = 124 ] && echo "$readme_name:$line: the block took more than $block_seconds s" >&2
    echo "FAIL: the $kind block at $readme_name:$line (exit $status)" >&2
    failed=1
    break
  fi
done <"$scratch/blocks/list"
if [ "$failed" = 0 ]; then echo "== every sh and python block of $readme_name ran"; fi
exit "$failed"
