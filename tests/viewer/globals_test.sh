#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The viewer keeps its state in objects that the program owns and hands down,
# not in variables of the process: every writable variable with static
# storage in the viewer's code (.data and .bss of its library) must be one of
# those below, which the platform or the whole process forces, each with why.
# Constant tables built on first use live there too and are listed as such.
#
# usage: globals_test.sh <the viewer's static library>
set -u
library=${1:?library}

# symbol (as objdump -C names it) | why it is process-wide
allowed=$(cat <<'LIST'
(anonymous namespace)::dummy|Qt's resource compiler: registers the icons with the process
zolviewer::(anonymous namespace)::orderlyEnd|read by the std::atexit hook, which takes no argument
zolviewer::(anonymous namespace)::runningProgram|read by the std::atexit hook, which takes no argument
zolviewer::(anonymous namespace)::received|written by the termination signal handler
zolviewer::(anonymous namespace)::wakeFd|written to by the termination signal handler
zolviewer::(anonymous namespace)::current|the user-interface thread's one event queue, and the installed dialogs (test seam)
zolviewer::(anonymous namespace)::lifeLock|guards the user-interface thread's one event queue
zolviewer::(anonymous namespace)::fallback|the dialogs every layer asks through (test seam)
zolviewer::(anonymous namespace)::widgetDialogs|the dialogs every layer asks through (test seam)
zolviewer::(anonymous namespace)::theLog()::log|the log on standard error, shared as standard error is
zolviewer::libraryParameterSource()::library|stateless: forwards to the library
zolviewer::mainMenuLayout()::layout|constant table built on first use
zolviewer::(anonymous namespace)::consoleLayout()::groups|constant table built on first use
zolviewer::(anonymous namespace)::listSetup(int)::lists|constant table built on first use
LIST
)

found=$(objdump -t -C "$library" | awk '
  # Local and global data objects in .data, .data.rel.local and .bss (not the
  # read-only relocated data, and not the weak or unique objects of the
  # compiler and of Qt templates, nor the markers of the address sanitizer).
  $2 ~ /^[lg]$/ && $3 == "O" && ($4 == ".bss" || $4 == ".data" || $4 == ".data.rel" || $4 == ".data.rel.local") {
    name = ""
    for (i = 6; i <= NF; ++i) name = name (i > 6 ? " " : "") $i
    print name
  }' | grep -v '^__odr_asan\.\|^typeinfo \|^vtable \|^guard variable \|^qt_resource\|staticMetaObject\|qt_meta' | sort -u)

if [ -z "$found" ]; then
  echo "FAIL: no data symbols read from $library"
  exit 1
fi
faults=0
while IFS= read -r symbol; do
  if ! grep -qxF "$symbol" <(cut -d'|' -f1 <<<"$allowed"); then
    echo "FAIL: process-wide variable $symbol: give it to the object it belongs to"
    faults=1
  fi
done <<<"$found"
exit $faults
