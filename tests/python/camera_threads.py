# SPDX-License-Identifier: MIT
"""Two threads that each open and close a zol.Camera, over and over.

Run by pytest (test_zol.py) and, in the sanitizer build trees, on its own with
the sanitizer's runtime preloaded: python3 camera_threads.py
"""

import sys
import threading

import zol


def run_threads(threads, faults):
    """Starts the threads, waits for each at most 120 s, and adds one that
    is still running to faults as hung."""
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
        if t.is_alive():
            faults.append("%s hung" % t.name)


def open_and_close_from_two_threads(rounds=25):
    """Returns (opened, refused, faults): how many opens succeeded, how many
    were refused because the other thread had the camera, and anything else
    that went wrong (an unexpected exception, a camera open but not connected)."""
    lock = threading.Lock()
    opened, refused, faults = [0], [0], []
    start = threading.Barrier(2)

    def worker():
        start.wait()
        for _ in range(rounds):
            cam = zol.Camera(connect_timeout=3.0)
            try:
                cam.open()
            except zol.CameraError as e:
                with lock:
                    if "open already" in str(e):
                        refused[0] += 1
                    else:
                        faults.append("open: %s" % e)
                continue
            except Exception as e:  # noqa: BLE001 - anything else is the fault looked for
                with lock:
                    faults.append("open raised %r" % e)
                continue
            try:
                if not cam.connected:
                    with lock:
                        faults.append("open but not connected")
                cam.get("Black Level")
            except Exception as e:  # noqa: BLE001
                with lock:
                    faults.append("use raised %r" % e)
            finally:
                cam.close()
            with lock:
                opened[0] += 1

    run_threads([threading.Thread(target=worker, name="camera-%d" % i) for i in range(2)], faults)
    return opened[0], refused[0], faults


def two_cameras_from_two_threads(frames=60):
    """Two cameras of their own (zol.Camera(device=...)), each opened, read
    and closed on a thread of its own, both at once. Returns (readings,
    faults): per camera the frame indexes read and the first frame's bytes,
    and anything that went wrong."""
    devices = ["sim:serial=SIM0031,fps=100", "sim:serial=SIM0032,fps=100,scene=flat"]
    lock = threading.Lock()
    readings, faults = {}, []
    start = threading.Barrier(len(devices))

    def worker(device):
        start.wait()
        try:
            with zol.Camera(device=device) as cam:
                indexes, first = [], None
                for frame in cam.frames(count=frames, timeout=3.0):
                    indexes.append(frame.index)
                    if first is None:
                        first = frame.pixels.tobytes()
                with lock:
                    readings[device] = (indexes, first)
        except Exception as e:  # noqa: BLE001 - anything is the fault looked for
            with lock:
                faults.append("%s: %r" % (device, e))

    run_threads([threading.Thread(target=worker, args=(d,), name="camera-%d" % i) for i, d in enumerate(devices)],
                faults)
    return readings, faults


if __name__ == "__main__":
    opened, refused, faults = open_and_close_from_two_threads()
    print("opened %d, refused %d, faults %s" % (opened, refused, faults))
    readings, camera_faults = two_cameras_from_two_threads()
    print("two cameras: %s, faults %s" % ({d: len(r[0]) for d, r in readings.items()}, camera_faults))
    sys.exit(0 if opened > 0 and not faults and len(readings) == 2 and not camera_faults else 1)
