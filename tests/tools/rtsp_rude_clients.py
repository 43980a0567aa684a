# SPDX-License-Identifier: MIT
"""Clients that misbehave towards an RTSP server, for zolctl_serve_limits_test.sh.

    rtsp_rude_clients.py big-body URL SOURCE BYTES
        One SET_PARAMETER whose body is BYTES long, sent from SOURCE (a
        loopback address), as fast as the server takes it. Prints
        "closed after N" when the server ended the connection after N body
        bytes, "sent N" when it took them all.
    rtsp_rude_clients.py hold URL SOURCE COUNT SECONDS [chatty]
        COUNT connections from SOURCE, kept SECONDS; with "chatty" each sends
        an OPTIONS request every second and never SETUP. Prints one line
        per second: "open N" (connections the server has not closed).
        Exits once all are closed or SECONDS passed.
    rtsp_rude_clients.py stall URL SOURCE COUNT SECONDS
        COUNT clients from SOURCE that SETUP (interleaved in the TCP
        connection) and PLAY, then never read; held SECONDS. Prints
        "playing N" once they asked to play.
"""

import socket
import sys
import time
import urllib.parse


def connect(url, source):
    u = urllib.parse.urlsplit(url)
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind((source, 0))
    s.settimeout(10)
    s.connect((u.hostname, u.port))
    return s


def request(s, method, url, cseq, extra=""):
    s.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n" % (method, url, cseq, extra)).encode())


def response(s):
    """Status line and headers of the next response (bodies are read and dropped)."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = s.recv(4096)
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    headers = {}
    lines = head.decode(errors="replace").split("\r\n")
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        rest += s.recv(4096)
    return lines[0], headers


def is_open(s):
    """False once the server has closed `s` (it never sends unasked)."""
    s.settimeout(0)
    try:
        return s.recv(65536) != b""
    except BlockingIOError:
        return True
    except OSError:
        return False
    finally:
        s.settimeout(10)


def big_body(url, source, size):
    s = connect(url, source)
    request(s, "SET_PARAMETER", url, 1, "Content-Type: text/parameters\r\nContent-Length: %d\r\n" % size)
    chunk = b"x" * 65536
    sent = 0
    try:
        while sent < size:
            sent += s.send(chunk[: min(len(chunk), size - sent)])
    except OSError:
        print("closed after %d" % sent)
        return
    # All of it went: the server took it in (or the kernel holds the rest).
    print("sent %d" % sent)
    time.sleep(1)


def hold(url, source, count, seconds, chatty):
    sockets = []
    for _ in range(count):
        try:
            sockets.append(connect(url, source))
        except OSError:
            pass
    end = time.monotonic() + seconds
    cseq = 1
    while True:
        if chatty:
            for s in sockets:
                try:
                    request(s, "OPTIONS", url, cseq)
                except OSError:
                    pass
            cseq += 1
        time.sleep(1)
        sockets = [s for s in sockets if is_open(s)]
        print("open %d" % len(sockets), flush=True)
        if not sockets or time.monotonic() >= end:
            break


def stall(url, source, count, seconds):
    clients = []
    for _ in range(count):
        s = connect(url, source)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        request(s, "DESCRIBE", url, 1, "Accept: application/sdp\r\n")
        status, _ = response(s)
        assert " 200 " in status, status
        request(s, "SETUP", url + "/stream=0", 2, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
        status, headers = response(s)
        assert " 200 " in status, status
        session = headers["session"].split(";")[0]
        request(s, "PLAY", url, 3, "Session: %s\r\nRange: npt=0-\r\n" % session)
        clients.append(s)  # never read again
    print("playing %d" % len(clients), flush=True)
    time.sleep(seconds)


def main(argv):
    what, url, source = argv[1], argv[2], argv[3]
    if what == "big-body":
        big_body(url, source, int(argv[4]))
    elif what == "hold":
        hold(url, source, int(argv[4]), float(argv[5]), len(argv) > 6 and argv[6] == "chatty")
    elif what == "stall":
        stall(url, source, int(argv[4]), float(argv[5]))
    else:
        raise SystemExit("unknown: %s" % what)


if __name__ == "__main__":
    main(sys.argv)
