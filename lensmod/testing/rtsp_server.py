#!/usr/bin/python3
"""A loopback RTSP camera for the tests and benches: GStreamer's RTSP server
serving test footage (videotestsrc) encoded live.

    rtsp_server.py [--moving] [--auth USER:PASSWORD] PORT
                   MOUNT=CODEC:WIDTHxHEIGHT[:FPS[:GOP[:PATTERN]]] ...

CODEC is h264 or h265; FPS defaults to 10, GOP (frames between key
frames) to FPS and PATTERN (a videotestsrc pattern) to smpte, still unless
--moving. MOUNT=file:CLIP serves the H.264 video of an MP4 clip as it
is, at its own pace, from its start for the first client. PORT 0 takes a
free port. A user and password may be
required with --auth USER:PASSWORD. Once listening it prints
"ready PORT" on standard output. SIGUSR1 switches every mount to another
resolution (width and height halved, or back), as a camera reconfigured
mid-stream does. Every client of a mount shares one encoder, as on a
camera.
"""
import signal
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

ENCODERS = {
    "h264": ("x264enc tune=zerolatency speed-preset=ultrafast bitrate={kbps} "
             "key-int-max={gop} ! video/x-h264,profile=main ! "
             "rtph264pay name=pay0 pt=96 config-interval=-1"),
    "h265": ("x265enc tune=zerolatency speed-preset=ultrafast bitrate={kbps} "
             "key-int-max={gop} ! rtph265pay name=pay0 pt=96 "
             "config-interval=-1"),
}


def parse_mount(text):
    path, _, spec = text.partition("=")
    parts = spec.split(":")
    codec = parts[0]
    width, height = (int(v) for v in parts[1].split("x"))
    fps = int(parts[2]) if len(parts) > 2 else 10
    gop = int(parts[3]) if len(parts) > 3 else fps
    pattern = parts[4] if len(parts) > 4 else "smpte"
    return path, codec, width, height, fps, gop, pattern


class Mount:
    """One mount: its pipeline and, once a client made it, the size filter
    that SIGUSR1 changes."""

    def __init__(self, codec, width, height, fps, gop, pattern, speed):
        self.width, self.height, self.fps = width, height, fps
        self.small = False
        self.filters = []
        kbps = max(200, width * height * fps // 4000)
        self.launch = (
            "( videotestsrc is-live=true pattern={pattern} "
            "horizontal-speed={speed} ! "
            "videoscale ! capsfilter name=size caps={caps} ! "
            "videoconvert ! video/x-raw,format=I420 ! {encoder} )"
        ).format(pattern=pattern, speed=speed, caps=self.caps(), encoder=ENCODERS[codec].format(
            kbps=kbps, gop=gop))

    def caps(self):
        w, h = self.width, self.height
        if self.small:
            w, h = w // 2 // 2 * 2, h // 2 // 2 * 2
        return "video/x-raw,width={},height={},framerate={}/1".format(
            w, h, self.fps)

    def configured(self, _factory, media):
        size = media.get_element().get_by_name("size")
        if size is not None:
            self.filters.append(size)

    def switch(self):
        self.small = not self.small
        for size in self.filters:
            size.set_property("caps", Gst.Caps.from_string(self.caps()))


def main():
    args = sys.argv[1:]
    auth = None
    speed = 0
    while args and args[0].startswith("--"):
        if args[0] == "--moving":
            speed = 4
            args = args[1:]
        elif args[0] == "--auth" and len(args) > 1:
            auth = args[1]
            args = args[2:]
        else:
            sys.exit(__doc__)
    if len(args) < 2:
        sys.exit(__doc__)
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_address("127.0.0.1")
    server.set_service(args[0])
    points = server.get_mount_points()
    mounts = []
    for text in args[1:]:
        factory = GstRtspServer.RTSPMediaFactory()
        path, _, spec = text.partition("=")
        if spec.startswith("file:"):
            factory.set_launch(
                "( filesrc location=\"{}\" ! qtdemux ! h264parse ! "
                "rtph264pay name=pay0 pt=96 config-interval=-1 )".format(
                    spec[len("file:"):]))
            factory.set_shared(True)
            points.add_factory(path, factory)
            continue
        path, codec, width, height, fps, gop, pattern = parse_mount(text)
        mount = Mount(codec, width, height, fps, gop, pattern, speed)
        factory.set_launch(mount.launch)
        factory.set_shared(True)
        factory.connect("media-configure", mount.configured)
        if auth is not None:
            permissions = GstRtspServer.RTSPPermissions()
            permissions.add_permission_for_role("user", "media.factory.access",
                                                True)
            permissions.add_permission_for_role("user",
                                                "media.factory.construct", True)
            factory.set_permissions(permissions)
        points.add_factory(path, factory)
        mounts.append(mount)
    if auth is not None:
        user, _, password = auth.partition(":")
        checker = GstRtspServer.RTSPAuth()
        token = GstRtspServer.RTSPToken()
        token.set_string("media.factory.role", "user")
        checker.add_basic(GstRtspServer.RTSPAuth.make_basic(user, password),
                          token)
        server.set_auth(checker)
    loop = GLib.MainLoop()
    if server.attach(None) == 0:
        sys.exit("cannot listen on port " + args[0])

    def switch():
        for mount in mounts:
            mount.switch()
        return GLib.SOURCE_CONTINUE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, switch)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    print("ready", server.get_bound_port(), flush=True)
    loop.run()


if __name__ == "__main__":
    main()
