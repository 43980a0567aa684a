# SPDX-License-Identifier: MIT
"""The camera parameters, as the parameter table of the C++ code lists them.

parameters.json is written at build time by `zolctl list --json --table`;
nothing here repeats the table.
"""

import ctypes
import json
import os
import re

from .library import api


class Parameter:
    """One row of the table: a camera parameter the viewer shows."""

    def __init__(self, row):
        self.name = row["name"]
        self.kind = row["kind"]  # "level", "choice" or "action"
        self.minimum = row["minimum"]
        self.maximum = row["maximum"]
        self.default = row["default"]
        self.items = list(row["items"])
        self._getter = row["getter"]
        self._setter = row["setter"]
        self._channel = row["channel"]
        self._to_camera = row.get("to_camera")      # camera value of each shown one
        self._from_camera = row.get("from_camera")  # [first, last, shown] runs of camera values
        self.attribute = re.sub(r"[^0-9a-z]+", "_", self.name.lower()).strip("_")

    def __repr__(self):
        return "Parameter(%r, %d..%d)" % (self.name, self.minimum, self.maximum)

    def check(self, value):
        """The value as an int within the range (an item's text is taken for a list).

        ValueError for a value the parameter does not take (out of range, or
        a text that is none of a list's items), TypeError for what is not a
        whole number or, for a list, a text."""
        if isinstance(value, str) and self.items:
            lowered = [i.lower() for i in self.items]
            if value.lower() not in lowered:
                raise ValueError("%s: %r is none of the items %s" % (self.name, value, ", ".join(self.items)))
            value = lowered.index(value.lower())
        if isinstance(value, bool) or not isinstance(value, int):
            raise TypeError("%s: %r is not a whole number" % (self.name, value))
        if not self.minimum <= value <= self.maximum:
            raise ValueError("%s: %d is out of range %d..%d" % (self.name, value, self.minimum, self.maximum))
        return value

    def read(self):
        """(result, shown value) through the library's getter."""
        out = ctypes.c_int(0)
        fn = getattr(api(), self._getter)
        result = fn(self._channel, ctypes.byref(out)) if self._channel >= 0 else fn(ctypes.byref(out))
        return result, self._shown(out.value)

    def write(self, value):
        """The library's result of setting a checked shown value."""
        camera = self._to_camera[value - self.minimum] if self._to_camera else value
        fn = getattr(api(), self._setter)
        return fn(self._channel, camera) if self._channel >= 0 else fn(camera)

    def _shown(self, camera):
        for first, last, shown in self._from_camera or ():
            if first <= camera <= last:
                return shown
        return camera


def _load():
    with open(os.path.join(os.path.dirname(__file__), "parameters.json"), encoding="utf-8") as f:
        return [Parameter(row) for row in json.load(f)["parameters"]]


parameters = _load()
