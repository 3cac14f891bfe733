#!/usr/bin/env python3
"""An MJPEG camera on loopback for the latency rig of oculix_latency.sh.

Sends CALM at 10 frames a second. Once the file TRIGGER exists, an intruder
(the picture INTRUDER) appears EVENTS times, SPACING seconds apart, for
VISIBLE seconds each; the wall-clock time right after the first intruder
frame of each event was handed to the socket goes to LOG, one line each.

Usage: scripted_mjpeg_server.py PORT CALM INTRUDER TRIGGER LOG
                                [EVENTS SPACING VISIBLE]
"""
import os
import socket
import sys
import time

port = int(sys.argv[1])
calm = open(sys.argv[2], "rb").read()
intruder = open(sys.argv[3], "rb").read()
trigger, log_path = sys.argv[4], sys.argv[5]
events = int(sys.argv[6]) if len(sys.argv) > 6 else 6
spacing = float(sys.argv[7]) if len(sys.argv) > 7 else 12.0
visible = float(sys.argv[8]) if len(sys.argv) > 8 else 2.0
interval = 0.1


def part(picture):
    return (b"--oculixrig\r\nContent-Type: image/jpeg\r\nContent-Length: "
            + str(len(picture)).encode() + b"\r\n\r\n" + picture + b"\r\n")


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(1)
start = None  # monotonic time of the first event, once triggered
logged = set()
log = open(log_path, "a", buffering=1)
while True:
    client, _ = listener.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    try:
        client.recv(65536)
        client.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-"
                       b"replace; boundary=oculixrig\r\n\r\n")
        due = time.monotonic()
        while True:
            now = time.monotonic()
            if start is None and os.path.exists(trigger):
                start = now + 3.0
            event = None
            if start is not None and now >= start:
                index = int((now - start) // spacing)
                if index < events and (now - start) - index * spacing < visible:
                    event = index
            client.sendall(part(intruder if event is not None else calm))
            if event is not None and event not in logged:
                logged.add(event)
                log.write("%.6f\n" % time.time())
            due += interval
            time.sleep(max(0.0, due - time.monotonic()))
    except (BrokenPipeError, ConnectionResetError):
        client.close()
