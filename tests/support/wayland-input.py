#!/usr/bin/python3
"""Real pointer and keyboard input into a mutter session, as a person's would arrive:
through mutter's remote-desktop interface (org.gnome.Mutter.RemoteDesktop), which
injects the events into the compositor's seat. Run as the session's user. What is on
the monitor is read from mutter's own screen cast of it (PipeWire), to wait for a window
and to find where the compositor placed it.

  wayland-input.py STEP...   with STEP one of
    wait X Y RRGGBB S  until the monitor's pixel (X, Y) has that colour (at most S s)
    origin RRGGBB Y    later coordinates count from the first pixel of row Y, from the
                       left, that has that colour (a window's edge)
    find RRGGBB X0 Y0 X1 Y1
                       later coordinates count from the first pixel (row by row) of the
                       monitor's rectangle (X0, Y0)-(X1, Y1) that has that colour, once
                       there is one (at most 10 s)
    click X Y          move the pointer to (X, Y) and click the left button
    type TEXT          type TEXT (characters of the Latin-1 range)
    key NAME           press and release a key: Return, Tab, Escape, BackSpace
    save PATH          write the monitor's newest picture to PATH (PPM)
Exit status 0 once every step was done, 1 when a wait ran out or a colour was not
found, 2 when the session refused a step.
"""
import sys
import time

import dbus
import dbus.mainloop.glib
import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst  # noqa: E402

KEYS = {"Return": 0xFF0D, "Tab": 0xFF09, "Escape": 0xFF1B, "BackSpace": 0xFF08}
BUTTON_LEFT = 0x110  # BTN_LEFT
MUTTER_CAST = "org.gnome.Mutter.ScreenCast"


class Monitor:
    """The newest picture of the monitor; mutter sends one whenever the screen changes."""

    def __init__(self, node):
        Gst.init(None)
        self.pipeline = Gst.parse_launch(
            "pipewiresrc path=%d ! videoconvert ! video/x-raw,format=RGB ! "
            "appsink name=sink max-buffers=1 drop=true sync=false" % node)
        self.sink = self.pipeline.get_by_name("sink")
        self.pipeline.set_state(Gst.State.PLAYING)
        self.picture = None

    def newest(self, wait):
        # The stream's first picture (the screen as it is) takes a moment to come.
        if self.picture is None:
            wait = max(wait, 10)
        sample = self.sink.emit("try-pull-sample", int(wait * Gst.SECOND))
        while sample is not None:
            caps = sample.get_caps().get_structure(0)
            buffer = sample.get_buffer()
            ok, info = buffer.map(Gst.MapFlags.READ)
            width, height = caps.get_value("width"), caps.get_value("height")
            self.picture = (width, height, len(info.data) // height, bytes(info.data))
            buffer.unmap(info)
            sample = self.sink.emit("try-pull-sample", 0)
        return self.picture

    def pixel(self, x, y):
        if self.picture is None:
            return None
        width, height, stride, data = self.picture
        if not (0 <= x < width and 0 <= y < height):
            return None
        at = y * stride + x * 3
        return data[at] << 16 | data[at + 1] << 8 | data[at + 2]

    def stop(self):
        self.pipeline.set_state(Gst.State.NULL)


def main(steps):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    desktop = dbus.Interface(
        bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"),
        "org.gnome.Mutter.RemoteDesktop")
    path = desktop.CreateSession()
    session_object = bus.get_object("org.gnome.Mutter.RemoteDesktop", path)
    session = dbus.Interface(session_object, "org.gnome.Mutter.RemoteDesktop.Session")
    session_id = dbus.Interface(session_object, "org.freedesktop.DBus.Properties").Get(
        "org.gnome.Mutter.RemoteDesktop.Session", "SessionId")
    # Absolute pointer positions are given on a screen cast of the monitor, which also
    # shows what is on it.
    cast = dbus.Interface(bus.get_object(MUTTER_CAST, "/org/gnome/Mutter/ScreenCast"),
                          MUTTER_CAST)
    cast_path = cast.CreateSession({"remote-desktop-session-id": session_id})
    stream = dbus.Interface(bus.get_object(MUTTER_CAST, cast_path),
                            MUTTER_CAST + ".Session").RecordMonitor("", {})
    node = {}
    bus.add_signal_receiver(lambda n: node.setdefault("id", int(n)), "PipeWireStreamAdded",
                            MUTTER_CAST + ".Stream", None, stream)
    session.Start()
    context = GLib.MainContext.default()
    deadline = time.monotonic() + 10
    while "id" not in node and time.monotonic() < deadline:
        context.iteration(False)
        time.sleep(0.01)
    if "id" not in node:
        print("wayland-input: no screen cast of the monitor", file=sys.stderr)
        return 2
    # The first key of a new remote-desktop keyboard is lost while the compositor sets
    # its keymap up: a Shift first, which no program takes as input.
    session.NotifyKeyboardKeysym(0xFFE1, True)
    session.NotifyKeyboardKeysym(0xFFE1, False)
    time.sleep(0.2)
    monitor = Monitor(node["id"])
    left, top = 0, 0
    try:
        i = 0
        while i < len(steps):
            step = steps[i]
            if step == "wait":
                x, y = int(steps[i + 1]) + left, int(steps[i + 2]) + top
                colour, end = int(steps[i + 3], 16), time.monotonic() + float(steps[i + 4])
                while True:
                    monitor.newest(0.1)
                    if monitor.pixel(x, y) == colour:
                        break
                    if time.monotonic() > end:
                        print("wayland-input: (%d, %d) is %s, not %06x" % (
                            x, y, "%06x" % monitor.pixel(x, y)
                            if monitor.pixel(x, y) is not None else "unknown", colour),
                            file=sys.stderr)
                        return 1
                i += 5
            elif step == "origin":
                colour, y = int(steps[i + 1], 16), int(steps[i + 2])
                picture = monitor.newest(0.1)
                found = [x for x in range(picture[0] if picture else 0)
                         if monitor.pixel(x, y) == colour]
                if not found:
                    print("wayland-input: no %06x in row %d" % (colour, y), file=sys.stderr)
                    return 1
                left, top = found[0], 0
                i += 3
            elif step == "find":
                colour = int(steps[i + 1], 16)
                x0, y0, x1, y1 = (int(v) for v in steps[i + 2:i + 6])
                found, end = None, time.monotonic() + 10
                while found is None and time.monotonic() < end:
                    monitor.newest(0.2)
                    found = next(((x, y) for y in range(y0, y1) for x in range(x0, x1)
                                  if monitor.pixel(x, y) == colour), None)
                if found is None:
                    print("wayland-input: no %06x in (%d, %d)-(%d, %d)" % (colour, x0, y0, x1, y1),
                          file=sys.stderr)
                    return 1
                left, top = found
                i += 6
            elif step == "save":
                picture = monitor.newest(0.5)
                if picture:
                    width, height, stride, data = picture
                    with open(steps[i + 1], "wb") as out:
                        out.write(b"P6\n%d %d\n255\n" % (width, height))
                        for y in range(height):
                            out.write(data[y * stride:y * stride + width * 3])
                i += 2
            elif step == "click":
                session.NotifyPointerMotionAbsolute(stream, float(int(steps[i + 1]) + left),
                                                    float(int(steps[i + 2]) + top))
                time.sleep(0.1)
                session.NotifyPointerButton(BUTTON_LEFT, True)
                session.NotifyPointerButton(BUTTON_LEFT, False)
                time.sleep(0.3)
                i += 3
            elif step == "type":
                for char in steps[i + 1]:
                    session.NotifyKeyboardKeysym(ord(char), True)
                    session.NotifyKeyboardKeysym(ord(char), False)
                    time.sleep(0.03)
                i += 2
            elif step == "key":
                session.NotifyKeyboardKeysym(KEYS[steps[i + 1]], True)
                session.NotifyKeyboardKeysym(KEYS[steps[i + 1]], False)
                time.sleep(0.1)
                i += 2
            else:
                print("wayland-input: unknown step %s" % step, file=sys.stderr)
                return 1
        time.sleep(0.2)
    finally:
        monitor.stop()
        session.Stop()
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except dbus.DBusException as error:
        print("wayland-input: %s" % error, file=sys.stderr)
        sys.exit(2)
