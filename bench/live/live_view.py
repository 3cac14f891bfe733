#!/usr/bin/env python3
"""The live stream's figures, against the built Porthaven: frame age
(frame into the slot to the end of its part at the viewer's socket) at
10 fps, frames per second to one viewer beside STALLED stalled viewers, and
Porthaven's resident memory meanwhile. A benchmark: prints numbers, checks
nothing. Loopback only.

  python3 bench/live/live_view.py [build/porthaven/Porthaven] [STALLED=200]

The camera is this script, writing 640x480 JPEGs into Porthaven/live.frame
as oculix does (same layout as live/shared_frame.h).
"""
import mmap, os, shutil, socket, statistics, struct, subprocess, sys, tempfile, time

program = sys.argv[1] if len(sys.argv) > 1 else "build/porthaven/Porthaven"
stalled_count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
HEADER, CAPACITY = 4096, 4 * 1024 * 1024

work = tempfile.mkdtemp()
os.makedirs(f"{work}/Porthaven/public_html")
shutil.copy(program, f"{work}/Porthaven/Porthaven")
jpeg = f"{work}/frame.jpg"
subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                "testsrc=size=640x480", "-frames:v", "1", "-q:v", "5", jpeg],
               check=True)
base = open(jpeg, "rb").read()
fd = os.open(f"{work}/Porthaven/live.frame", os.O_RDWR | os.O_CREAT, 0o600)
os.ftruncate(fd, HEADER + CAPACITY)
slot = mmap.mmap(fd, HEADER + CAPACITY)
generation = 0

def publish(number):
    global generation
    text = b"frame %d" % number
    frame = base[:2] + b"\xff\xfe" + struct.pack(">H", len(text) + 2) + text + base[2:]
    generation = (generation | 1) + (2 if generation & 1 else 0)
    struct.pack_into("<Q", slot, 0, generation)
    slot[HEADER:HEADER + len(frame)] = frame
    struct.pack_into("<QQ", slot, 8, len(frame), time.monotonic_ns() // 1000)
    generation += 1
    struct.pack_into("<Q", slot, 0, generation)
    return time.monotonic()

port = 18400 + os.getpid() % 1000
server = subprocess.Popen(["./Porthaven", "127.0.0.1", str(port)],
                          cwd=f"{work}/Porthaven", stderr=subprocess.DEVNULL)
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", port)).close(); break
    except OSError:
        time.sleep(0.05)

def open_viewer(rcvbuf=None):
    s = socket.socket()
    if rcvbuf: s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.connect(("127.0.0.1", port))
    s.sendall(b"GET /live.mjpg HTTP/1.1\r\nHost: x\r\n\r\n")
    return s

def frame_numbers(s, seconds, sent_at=None):
    """Reads the stream for `seconds`; returns (numbers, ages in ms)."""
    s.settimeout(0.2)
    data, numbers, ages = b"", [], []
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            chunk = s.recv(1 << 20)
        except socket.timeout:
            continue
        if not chunk: break
        data += chunk
        while True:
            at = data.find(b"\xff\xfe")
            close = data.find(b"\xff\xd9", at) if at >= 0 else -1
            if at < 0 or close < 0 or len(data) < at + 4: break
            length = struct.unpack(">H", data[at + 2:at + 4])[0]
            if len(data) < at + 2 + length: break
            text = data[at + 4:at + 2 + length]
            if not text.startswith(b"frame "):
                data = data[at + 2:]
                continue
            number = int(text[6:])
            numbers.append(number)
            if sent_at and number in sent_at:
                ages.append((time.monotonic() - sent_at[number]) * 1000)
            data = data[close + 2:]
    return numbers, ages

import threading
sent_at, stop = {}, threading.Event()
def camera(fps):
    n = 0
    while not stop.is_set():
        n += 1
        sent_at[n] = publish(n)
        time.sleep(1 / fps)

# 1. Frame age at 10 fps, one viewer.
cam = threading.Thread(target=camera, args=(10,)); cam.start()
viewer = open_viewer()
_, ages = frame_numbers(viewer, 10, sent_at)
stop.set(); cam.join(); viewer.close()
print(f"frame age at 10 fps, one viewer: median {statistics.median(ages):.1f} ms, "
      f"max {max(ages):.1f} ms over {len(ages)} frames")

# 2. One viewer beside stalled ones, camera at 25 fps.
stop.clear(); sent_at.clear()
cam = threading.Thread(target=camera, args=(25,)); cam.start()
stalled = [open_viewer(rcvbuf=4096) for _ in range(stalled_count)]
time.sleep(0.5)
viewer = open_viewer()
numbers, ages = frame_numbers(viewer, 3, sent_at)
rss = [l for l in open(f"/proc/{server.pid}/status") if l.startswith(("VmRSS", "VmHWM"))]
stop.set(); cam.join()
print(f"beside {stalled_count} stalled viewers: {len(set(numbers)) / 3:.1f} frames/s "
      f"to the viewer (camera 25 fps), frame age median "
      f"{statistics.median(ages):.1f} ms; Porthaven "
      + ", ".join(l.split()[0] + " " + str(int(l.split()[1]) // 1024) + " MB" for l in rss))
for s in stalled: s.close()
viewer.close()
server.terminate(); server.wait()
shutil.rmtree(work)
