// SPDX-License-Identifier: MIT
/* The shared library is made of the static core; this file only anchors the target. */
