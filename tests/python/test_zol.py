# SPDX-License-Identifier: MIT
"""The zol package on the simulated camera (ZOL_DEVICE=sim, set by ctest)."""

import ctypes
import threading
import time

import numpy as np
import pytest

import zol
from zol.library import api
from zol.protocol import FRAME_SIDE, TIMING, WORDS_PER_ROW

from camera_threads import open_and_close_from_two_threads, two_cameras_from_two_threads


@pytest.fixture
def cam():
    with zol.Camera() as c:
        yield c


def synthetic_frame():
    """A valid frame whose every word says where it is: row r, word w -> ((r * 7 + w) % 4096) << 4."""
    rows, words = np.meshgrid(np.arange(FRAME_SIDE), np.arange(WORDS_PER_ROW), indexing="ij")
    w = (((rows * 7 + words) % 4096) << 4).astype("<u2").ravel()
    w[0], w[1], w[-2], w[-1] = TIMING
    return w.tobytes()


def test_decoding_follows_the_frame_layout():
    raw = synthetic_frame()
    assert zol.frame_valid(raw)
    assert not zol.frame_valid(raw[:-2])
    assert not zol.frame_valid(raw[:-2] + b"\x9c\x00")
    luma = zol.decode_frame(raw, 1)
    assert luma.shape == (202, 202) and luma.dtype == np.uint16
    # the Y of pixel (column x, row r) is word r * 404 + 2x + 1
    for x, r in [(3, 5), (200, 201), (101, 0)]:
        assert luma[r, x] == (r * 7 + 2 * x + 1) % 4096
    y, cb, cr = zol.decode_frame(raw, 0)
    assert (y == luma).all()
    # pixels 2p and 2p + 1 share the Cb of word 4p and the Cr of word 4p + 2, offset 2048
    for x, r in [(6, 9), (7, 9), (199, 100)]:
        p = x // 2
        assert cb[r, x] == (r * 7 + 4 * p) % 4096 - 2048
        assert cr[r, x] == (r * 7 + 4 * p + 2) % 4096 - 2048
    with pytest.raises(ValueError):
        zol.decode_frame(raw[:-1])


def test_frame_from_the_camera_in_both_formats(cam):
    cam.data_format = 1
    luma = cam.frame(timeout=2.0)
    assert luma.shape == (202, 202) and luma.dtype == np.uint16
    assert luma.max() <= 4095 and luma.max() > luma.min()
    cam.data_format = 0
    planes = cam.frame(timeout=2.0)
    assert planes.shape == (3, 202, 202)
    raw = cam.raw_frame(timeout=2.0)
    assert len(raw) == zol.FRAME_BYTES and raw[:4] == b"\x00\xff\x80\x00"


@pytest.mark.parametrize("data_format, shape, dtype", [(1, (202, 202), np.uint16), (0, (3, 202, 202), np.int16)])
def test_frames_come_in_order_with_index_time_and_exact_samples(cam, tmp_path, data_format, shape, dtype):
    cam.data_format = data_format
    start = time.time()
    frames = list(cam.frames(count=5, timeout=2.0))
    assert len(frames) == 5
    assert all(isinstance(f, zol.Frame) for f in frames)
    indexes = [f.index for f in frames]
    assert indexes == sorted(set(indexes))  # new frames, in order
    times = [f.time for f in frames]
    assert start <= times[0] <= times[-1] <= time.time()
    for f in frames:
        assert f.pixels.shape == shape and f.pixels.dtype == dtype
    luma = np.stack([f.pixels if data_format == 1 else f.pixels[0] for f in frames])
    assert luma.min() >= 0 and luma.max() <= 4095
    # the 12 bits are there: the luma's low four bits vary (not a scaled 8-bit picture)
    assert len(np.unique(luma & 0xF)) > 1
    # a stack saved with NumPy alone comes back sample for sample
    np.save(tmp_path / "stack.npy", np.stack([f.pixels for f in frames]))
    back = np.load(tmp_path / "stack.npy")
    assert back.dtype == dtype and (back == np.stack([f.pixels for f in frames])).all()


def test_frames_without_a_count_go_on_and_a_zero_count_gives_none(cam):
    assert list(cam.frames(count=0)) == []
    stream = cam.frames(timeout=2.0)
    first = next(stream)
    for _ in range(3):
        later = next(stream)
    assert later.index > first.index


def test_parameters_by_name_and_attribute(cam):
    cam.black_level = 40
    assert cam.get("BLACK LEVEL") == 40
    cam.set("Exposure Time", 123)
    assert cam.exposure_time == 123
    cam.set("Red Gain", -7)
    assert cam.red_gain == -7
    cam.set("Gamma", "curve2")  # a list takes its item's text
    assert cam.gamma == 2


def test_shown_values_map_to_the_cameras(cam):
    # "AGC" is item 1 of the list and the camera's gain control mode 3
    cam.gain_control_mode = 1
    raw = ctypes.c_int(0)
    assert api().ZOL_Get_ControlMode(0, ctypes.byref(raw)) == 0
    assert raw.value == 3
    assert cam.gain_control_mode == 1
    cam.gain_control_mode = 0
    assert cam.gain_control_mode == 0


@pytest.mark.parametrize("name, value, error", [
    ("Black Level", 256, ValueError),
    ("Black Level", -1, ValueError),
    ("Black Level", 4.5, TypeError),
    ("Gamma", "Curve9", ValueError),    # a list's text that is none of its items
    ("Gamma", "", ValueError),
    ("Gamma", 4, ValueError),
    ("Black Level", "40", TypeError),   # a text for a parameter without items
    ("No Such Parameter", 1, KeyError),
])
def test_wrong_values_are_refused_before_sending(cam, name, value, error):
    cam.black_level = 17
    with pytest.raises(error):
        cam.set(name, value)
    assert cam.black_level == 17


def test_unknown_attribute(cam):
    with pytest.raises(AttributeError):
        cam.no_such_thing
    with pytest.raises(AttributeError):
        cam.no_such_thing = 1


def test_no_camera_raises_and_leaves_the_library_closed(monkeypatch):
    monkeypatch.setenv("ZOL_DEVICE", "sim:present=/nonexistent/zol-camera")
    with pytest.raises(zol.CameraError):
        zol.Camera(connect_timeout=0.3).open()
    monkeypatch.setenv("ZOL_DEVICE", "sim")
    with zol.Camera() as c:  # the failed open left nothing behind
        assert c.connected


def test_a_camera_held_by_another_program_is_named(monkeypatch, tmp_path):
    """The simulated camera is one program's at a time, through the lock
    file of its state folder; another process holds it here."""
    import subprocess
    import sys
    holder = subprocess.Popen([sys.executable, "-c", """
import fcntl, os, sys
f = open(sys.argv[1], "w")
fcntl.flock(f, fcntl.LOCK_EX)
f.write("%d\\n" % os.getpid()); f.flush()
print("held", flush=True)
sys.stdin.read()
""", str(tmp_path / "camera.lock")], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        monkeypatch.setenv("ZOL_DEVICE", "sim:state=%s" % tmp_path)
        with pytest.raises(zol.CameraError) as refused:
            zol.Camera(connect_timeout=0.5).open()
        assert str(refused.value) == "camera in use by another program (process %d)" % holder.pid
    finally:
        holder.stdin.close()
        holder.wait(timeout=10)
    with zol.Camera() as c:  # free again
        assert c.connected


def test_frame_wait_ends_at_its_timeout(monkeypatch, tmp_path):
    plug = tmp_path / "plug"
    plug.touch()
    monkeypatch.setenv("ZOL_DEVICE", "sim:present=%s" % plug)
    with zol.Camera() as c:
        c.raw_frame(timeout=2.0)
        plug.unlink()  # unplugged: no more frames
        with pytest.raises(TimeoutError):
            for _ in range(20):  # frames already on their way may still come
                c.raw_frame(timeout=0.3)
    with pytest.raises(zol.CameraError):
        c.raw_frame(timeout=0.1)  # closed


def test_a_second_camera_is_refused_from_any_thread(cam):
    refused = []

    def open_second():
        try:
            zol.Camera(connect_timeout=0.3).open()
        except zol.CameraError as e:
            refused.append(str(e))

    t = threading.Thread(target=open_second)
    t.start()
    t.join(timeout=10)
    assert refused == ["the library has a camera open already"]
    assert cam.connected  # the refusal left the first one alone


def test_two_threads_opening_and_closing():
    opened, refused, faults = open_and_close_from_two_threads()
    assert faults == []
    assert opened > 0


def test_two_cameras_of_their_own_read_at_once_from_two_threads():
    readings, faults = two_cameras_from_two_threads()
    assert faults == []
    assert len(readings) == 2
    for indexes, _ in readings.values():
        assert len(indexes) == 60
        assert all(b > a for a, b in zip(indexes, indexes[1:]))  # each a new frame, in order
    firsts = [first for _, first in readings.values()]
    assert firsts[0] != firsts[1]  # each camera's own picture


def test_a_camera_of_its_own_beside_the_default_one(cam):
    with zol.Camera(device="sim:serial=SIM0033") as other:
        other.black_level = 21
        cam.black_level = 12
        assert other.black_level == 21
        assert cam.black_level == 12
        assert other.connected and cam.connected
        with pytest.raises(zol.CameraError, match="open already in this process"):
            zol.Camera(device="sim:serial=SIM0033").open()
    with pytest.raises(zol.CameraError, match="open already in this process"):
        zol.Camera(device="sim").open()  # the default camera's (ZOL_DEVICE=sim)
