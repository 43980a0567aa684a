# SPDX-License-Identifier: MIT
"""The camera: open and close, parameters by name or attribute, frames."""

import collections
import contextlib
import ctypes
import errno
import threading
import time

from .frame import FRAME_BYTES, decode_frame, frame_valid
from .library import Timespec, api, libc
from .parameters import parameters
from .protocol import ZOL_FRAME_NONE, ZOL_FRAME_SAME

_by_name = {p.name.lower(): p for p in parameters}
_by_attribute = {p.attribute: p for p in parameters if p.attribute.isidentifier()}


class CameraError(RuntimeError):
    """No camera, or a library call on it failed."""


# ZOL_OpenCamera's answer for a camera the process has open already.
_ALREADY_OPEN = -4


def _no_camera_reason(lib):
    """Why the started library (or the bound camera handle) has opened no
    camera it found ("camera in use by another program (process N)"), or ""
    when nothing is known."""
    reason = getattr(lib, "ZOL_GetNoCameraReason", None)  # a library older than 1.0.3 lacks it
    if reason is None:
        return ""
    buffer = ctypes.create_string_buffer(1024)
    if reason(buffer, len(buffer)) <= 0:
        return ""
    return buffer.value.decode("utf-8", "replace")


Frame = collections.namedtuple("Frame", ["pixels", "index", "time"])
Frame.__doc__ = """One frame of Camera.frames().

pixels: the frame decoded as zol.decode_frame gives it, the camera's exact
        12-bit samples (the 202 x 202 luma, uint16, in data format 1; the
        3 x 202 x 202 Y, Cb, Cr planes, int16, in format 0).
index:  the library's frame index (it counts the camera's frames, so a gap
        between two frames' indexes is a frame that was not read).
time:   when the frame arrived, in seconds since the epoch (time.time())."""


class Camera:
    """A camera of the library.

    Camera() is the library's default camera, the one ZOL_DEVICE names (one
    per process, as the library's flat interface is). Camera(device=...)
    opens the camera a device string names ("sim:serial=SIM0002",
    "usb:serial=SN", "usb:path=1-2"): a camera of its own, so a program may
    open several, one per camera, and use each from any thread.

    Parameters are attributes named after their captions (cam.black_level,
    cam.exposure_time) or reached by caption with get and set, in any case.
    """

    # One default camera per process: the check and the claim are one step
    # under this lock, so two threads opening at once cannot both pass it.
    _in_use = False
    _claim = threading.Lock()

    def __init__(self, connect_timeout=3.0, device=None):
        object.__setattr__(self, "_connect_timeout", connect_timeout)
        object.__setattr__(self, "_device", device)
        object.__setattr__(self, "_handle", None)
        object.__setattr__(self, "_open", False)
        # Calls in flight on a camera of its own: closing waits for them, as
        # the library's handle may be used by no call once it is closed.
        object.__setattr__(self, "_calls", 0)
        object.__setattr__(self, "_calls_done", threading.Condition(Camera._claim))

    @contextlib.contextmanager
    def _on_camera(self):
        """The library calls made inside go to this camera: a camera of its
        own is bound to the calling thread meanwhile (the default camera needs
        nothing)."""
        if self._device is None:
            yield
            return
        with Camera._claim:
            handle = self._handle
            if handle is None:
                raise CameraError("the camera is not open")
            object.__setattr__(self, "_calls", self._calls + 1)
        previous = ctypes.c_void_p()
        api().ZOL_BindCamera(handle, ctypes.byref(previous))
        try:
            yield
        finally:
            api().ZOL_BindCamera(previous, None)
            with Camera._claim:
                object.__setattr__(self, "_calls", self._calls - 1)
                self._calls_done.notify_all()

    # Lifecycle

    def open(self):
        if self._device is not None:
            return self._open_handle()
        lib = api()
        with Camera._claim:
            if Camera._in_use:
                raise CameraError("the library has a camera open already")
            Camera._in_use = True
            object.__setattr__(self, "_open", True)
        lib.ZOL_Init()
        deadline = time.monotonic() + self._connect_timeout
        status = ctypes.c_int(0)
        while not (lib.ZOL_GetStatus(ctypes.byref(status)) == 0 and status.value & 1):
            if time.monotonic() >= deadline:
                # What keeps the library from a camera it found (another
                # program holding it), asked before the library stops.
                reason = _no_camera_reason(lib)
                self.close()
                raise CameraError(reason or "no camera connected")
            time.sleep(0.005)
        return self

    def _open_handle(self):
        lib = api()
        with Camera._claim:
            if self._open:
                raise CameraError("this camera is open already")
            handle = ctypes.c_void_p()
            result = lib.ZOL_OpenCamera(self._device.encode(), ctypes.byref(handle))
            if result == _ALREADY_OPEN:
                raise CameraError("the camera %s is open already in this process" % self._device)
            if result != 0:
                raise CameraError("cannot open the camera %s (result %d)" % (self._device, result))
            object.__setattr__(self, "_handle", handle)
            object.__setattr__(self, "_open", True)
        deadline = time.monotonic() + self._connect_timeout
        while not self.connected:
            if time.monotonic() >= deadline:
                with self._on_camera():
                    reason = _no_camera_reason(lib)
                self.close()
                raise CameraError(reason or "no camera connected")
            time.sleep(0.005)
        return self

    def close(self):
        with Camera._claim:
            was_open = self._open
            object.__setattr__(self, "_open", False)
            handle = self._handle
            object.__setattr__(self, "_handle", None)
            if handle is not None:
                self._calls_done.wait_for(lambda: self._calls == 0)
        if handle is not None:
            api().ZOL_CloseCamera(handle)
            return
        if was_open:
            # The library stops before another thread may claim it again.
            api().ZOL_Term()
            with Camera._claim:
                Camera._in_use = False

    def __enter__(self):
        return self.open()

    def __exit__(self, *exc):
        self.close()

    @property
    def connected(self):
        if self._device is not None and self._handle is None:
            return False  # a camera of its own, closed
        status = ctypes.c_int(0)
        with self._on_camera():
            return api().ZOL_GetStatus(ctypes.byref(status)) == 0 and bool(status.value & 1)

    # Parameters

    @staticmethod
    def parameter(name):
        try:
            return _by_name[name.lower()]
        except KeyError:
            raise KeyError("no parameter named %r" % name) from None

    def get(self, name):
        p = self.parameter(name)
        with self._on_camera():
            result, value = p.read()
        if result != 0:
            raise CameraError("%s: reading failed (result %d)" % (p.name, result))
        return value

    def set(self, name, value):
        p = self.parameter(name)
        checked = p.check(value)
        with self._on_camera():
            result = p.write(checked)
        if result != 0:
            raise CameraError("%s: writing failed (result %d)" % (p.name, result))

    def __getattr__(self, attribute):
        p = _by_attribute.get(attribute)
        if p is None:
            raise AttributeError(attribute)
        return self.get(p.name)

    def __setattr__(self, attribute, value):
        if isinstance(getattr(type(self), attribute, None), property):
            object.__setattr__(self, attribute, value)
            return
        p = _by_attribute.get(attribute)
        if p is None:
            raise AttributeError("no camera parameter %r" % attribute)
        self.set(p.name, value)

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(_by_attribute))

    # Frames

    @property
    def data_format(self):
        """0: colour (Y, Cb, Cr), 1: luma only."""
        value = ctypes.c_int(0)
        with self._on_camera():
            result = api().ZOL_Get_DataFormat(ctypes.byref(value))
        if result != 0:
            raise CameraError("reading the data format failed")
        return value.value

    @data_format.setter
    def data_format(self, value):
        with self._on_camera():
            result = api().ZOL_Set_DataFormat(int(value))
        if result != 0:
            raise CameraError("setting the data format failed")

    def _wait_frame_signal(self, deadline):
        handle = ctypes.c_void_p()
        if api().ZOL_GetDataSemaphoHandle(ctypes.byref(handle)) != 0 or not handle.value:
            raise CameraError("the camera is not open")
        c = libc()
        until = Timespec(int(deadline), int((deadline % 1) * 1e9))
        while c.sem_timedwait(handle, ctypes.byref(until)) != 0:
            err = ctypes.get_errno()
            if err == errno.ETIMEDOUT:
                return False
            if err != errno.EINTR:
                raise OSError(err, "sem_timedwait")
        while c.sem_trywait(handle) == 0:  # a backlog of signals collapses into one
            pass
        return True

    def _next_frame(self, timeout, after_index=None):
        """(bytes, index, time) of the next valid frame whose library index
        differs from after_index; TimeoutError after `timeout` s."""
        with self._on_camera():
            return self._next_frame_here(timeout, after_index)

    def _next_frame_here(self, timeout, after_index):
        deadline = time.time() + timeout
        buffer = ctypes.create_string_buffer(FRAME_BYTES)
        length = ctypes.c_uint(0)
        index = ctypes.c_int(0)
        while self._wait_frame_signal(deadline):
            api().ZOL_GetIndex(ctypes.byref(index))
            if after_index is not None and index.value == after_index:
                continue
            arrived = time.time()
            got = api().ZOL_GetFrame(buffer, FRAME_BYTES, ctypes.byref(length))
            if got == ZOL_FRAME_NONE or (after_index is not None and got == ZOL_FRAME_SAME):
                continue
            raw = buffer.raw[: length.value]
            if frame_valid(raw):
                return raw, index.value, arrived
        raise TimeoutError("no valid frame within %.3g s" % timeout)

    def raw_frame(self, timeout=1.0):
        """The next valid frame's bytes, as the library gives them; TimeoutError after `timeout` s."""
        return self._next_frame(timeout)[0]

    def frame(self, timeout=1.0):
        """The newest frame as a NumPy array (see zol.decode_frame): 3 x 202 x 202
        Y, Cb, Cr planes in data format 0, the 202 x 202 12-bit luma in format 1."""
        data_format = self.data_format
        return decode_frame(self.raw_frame(timeout), data_format)

    def frames(self, count=None, timeout=1.0):
        """An iterator of the camera's frames as they come, each a zol.Frame
        (pixels, index, time) with the exact 12-bit samples; `count` frames,
        or without end when None. Each frame is a new one (a frame is not
        given twice); TimeoutError when none comes within `timeout` s.

            frames = list(cam.frames(count=60))
            numpy.save("stack.npy", numpy.stack([f.pixels for f in frames]))
        """
        data_format = self.data_format
        last = None
        given = 0
        while count is None or given < count:
            raw, last, arrived = self._next_frame(timeout, last)
            given += 1
            yield Frame(decode_frame(raw, data_format), last, arrived)
