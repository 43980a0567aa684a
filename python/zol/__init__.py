# SPDX-License-Identifier: MIT
"""Python access to the ZOL camera through libZOL_API (ctypes, no compiled code).

    import zol
    with zol.Camera() as cam:
        cam.black_level = 40              # or cam.set("Black Level", 40)
        print(cam.get("Exposure Time"))   # names as `zolctl list` shows them
        y, cb, cr = cam.frame()           # the newest frame, 202 x 202 planes
        for f in cam.frames(count=10):    # zol.Frame(pixels, index, time), exact 12-bit
            print(f.index, f.time, f.pixels.max())

The library is found as ZOL_API_LIBRARY names it, else as libZOL_API.so.1 on
the linker's path; ZOL_DEVICE chooses the camera (sim: the simulated one).
"""

from ._version import __version__
from .camera import Camera, CameraError, Frame
from .frame import decode_frame, frame_valid, FRAME_BYTES, FRAME_SIDE
from .parameters import Parameter, parameters

__all__ = ["__version__", "Camera", "CameraError", "Frame", "Parameter", "parameters", "decode_frame", "frame_valid",
           "FRAME_BYTES", "FRAME_SIDE"]
