# SPDX-License-Identifier: MIT
"""The device library and libc, loaded once, with the prototypes zol uses."""

import ctypes
import ctypes.util
import os

_api = None
_libc = None


class Timespec(ctypes.Structure):
    _fields_ = [("tv_sec", ctypes.c_long), ("tv_nsec", ctypes.c_long)]


def api():
    """libZOL_API: ZOL_API_LIBRARY if set, else libZOL_API.so.1 on the linker's path."""
    global _api
    if _api is None:
        lib = ctypes.CDLL(os.environ.get("ZOL_API_LIBRARY") or "libZOL_API.so.1")
        lib.ZOL_GetDataSemaphoHandle.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        lib.ZOL_GetFrame.argtypes = [ctypes.c_char_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_uint)]
        lib.ZOL_GetVersion.argtypes = [ctypes.POINTER(ctypes.c_uint)]
        if hasattr(lib, "ZOL_GetNoCameraReason"):
            lib.ZOL_GetNoCameraReason.argtypes = [ctypes.c_char_p, ctypes.c_int]
        if hasattr(lib, "ZOL_OpenCamera"):  # camera handles, from 1.3 of the interface
            lib.ZOL_OpenCamera.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)]
            lib.ZOL_CloseCamera.argtypes = [ctypes.c_void_p]
            lib.ZOL_BindCamera.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)]
        _api = lib
    return _api


def libc():
    """libc, for the frame semaphore (sem_timedwait, sem_trywait)."""
    global _libc
    if _libc is None:
        lib = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        lib.sem_timedwait.argtypes = [ctypes.c_void_p, ctypes.POINTER(Timespec)]
        lib.sem_trywait.argtypes = [ctypes.c_void_p]
        _libc = lib
    return _libc
