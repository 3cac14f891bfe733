#!/usr/bin/env python3
"""A broken or hostile MJPEG camera on loopback, for oculix_attacks.sh.

Sends a few good pictures at 10 a second, then, on the same connection:
  calm      good pictures forever
  garbage   well-formed parts that do not decode, 10 a second
  huge      a part announcing 500 MB, then bytes as fast as they go
  flood     a part without boundary or length, bytes as fast as they go
Every later connection gets the same again.

Usage: attacking_camera.py PORT PICTURE MODE
"""
import socket
import sys
import threading
import time

port, picture, mode = int(sys.argv[1]), open(sys.argv[2], "rb").read(), sys.argv[3]


def part(body, length=True):
    head = b"--frame\r\nContent-Type: image/jpeg\r\n"
    if length:
        head += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
    return head + b"\r\n" + body + b"\r\n"


def serve(client):
    try:
        client.recv(65536)
        client.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-"
                       b"replace; boundary=frame\r\n\r\n")
        for _ in range(20):
            client.sendall(part(picture))
            time.sleep(0.1)
        flood = b"\x33" * 65536
        if mode == "calm":
            while True:
                client.sendall(part(picture))
                time.sleep(0.1)
        elif mode == "garbage":
            while True:
                client.sendall(part(b"x" * len(picture)))
                time.sleep(0.1)
        elif mode == "huge":
            client.sendall(b"--frame\r\nContent-Length: 500000000\r\n\r\n")
            while True:
                client.sendall(flood)
        else:
            client.sendall(b"--frame\r\n\r\n")
            while True:
                client.sendall(flood)
    except OSError:
        pass
    finally:
        client.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(4)
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client,), daemon=True).start()
