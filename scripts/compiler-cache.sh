# SPDX-License-Identifier: MIT
# Sourced by the build scripts: the compiler cache settings. The cache is
# ccache's own default folder (~/.cache/ccache, or CCACHE_DIR when set), never
# the checkout, so that it outlives clean clones; paths below the checkout are
# hashed relative to it, so that two clones share their results.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$here}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Four build trees and the Debian packages: room for all of them.
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-20G}"
