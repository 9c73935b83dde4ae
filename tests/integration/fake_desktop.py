#!/usr/bin/env python3
"""Stands in for logind and two screen savers on private buses, for the
desktop lock tests. Needs PyGObject (python3-gi).

Usage: fake_desktop.py <system bus address> <session bus address>

It owns org.freedesktop.login1 on the bus standing in for the system bus, and
org.freedesktop.ScreenSaver and org.gnome.ScreenSaver on the session bus, then
prints "ready". Each line on standard input names a step; each step prints one
line when it is done:

  inhibited     waits for a sleep inhibitor to be taken; prints "inhibited <pid>",
                the pid GetSessionByPID was asked about
  sleep         PrepareForSleep(true); waits for the inhibitor to be released:
                "released", or "held" after 10 s
  lock          Lock of the session it handed out
  freedesktop   ActiveChanged(true) of org.freedesktop.ScreenSaver
  gnome         ActiveChanged(true) of org.gnome.ScreenSaver
  decoys        signals that must not lock, then PrepareForSleep(false): prints
                "sent" at once (wait for "inhibited" to know they were seen)
"""

import os
import sys

from gi.repository import Gio, GLib

LOGIN1 = "org.freedesktop.login1"
LOGIN1_PATH = "/org/freedesktop/login1"
MANAGER = "org.freedesktop.login1.Manager"
SESSION = "org.freedesktop.login1.Session"
SESSION_PATH = "/org/freedesktop/login1/session/_31"
OTHER_SESSION_PATH = "/org/freedesktop/login1/session/_32"
SAVERS = {
    "freedesktop": ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"),
    "gnome": ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"),
}

MANAGER_XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSessionByPID">
      <arg type="u" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="GetSession">
      <arg type="s" direction="in"/><arg type="o" direction="out"/>
    </method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
  </interface>
</node>
"""


def say(text):
    print(text, flush=True)


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def own(bus, name):
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", GLib.Variant("(su)", (name, 4)),
                          GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
    if reply.unpack()[0] != 1:
        raise SystemExit(f"could not own {name}")


def round_trip(bus):
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "GetId", None, GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, -1, None)


class FakeDesktop:
    def __init__(self, system_address, session_address):
        self.system = connect(system_address)
        self.session = connect(session_address)
        # Connections that own no name: what they send must be ignored.
        self.system_stranger = connect(system_address)
        self.session_stranger = connect(session_address)
        own(self.system, LOGIN1)
        for name, _ in SAVERS.values():
            own(self.session, name)
        node = Gio.DBusNodeInfo.new_for_xml(MANAGER_XML)
        self.system.register_object(LOGIN1_PATH, node.interfaces[0], self.on_call, None, None)
        self.asked_pid = None
        self.inhibitor = None     # our end of the pipe whose other end was handed out
        self.inhibit_count = 0
        self.seen_inhibits = 0
        self.waiting = None       # the step still to answer, if any

    # ------------------------------------------------------------ logind's methods

    def on_call(self, bus, sender, path, interface, method, args, invocation):
        if method == "GetSessionByPID":
            self.asked_pid = args.unpack()[0]
            invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))
        elif method == "GetSession":
            invocation.return_value(GLib.Variant("(o)", (SESSION_PATH,)))
        elif method == "Inhibit":
            read_end, write_end = os.pipe()
            fds = Gio.UnixFDList.new()
            index = fds.append(write_end)
            os.close(write_end)
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)
            self.inhibitor = read_end
            self.inhibit_count += 1
            if self.waiting == "inhibited":
                self.seen_inhibits = self.inhibit_count
                self.finish(f"inhibited {self.asked_pid}")
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    # ------------------------------------------------------------ steps

    def finish(self, text):
        self.waiting = None
        say(text)

    def emit(self, bus, path, interface, member, args):
        bus.emit_signal(None, path, interface, member, args)
        bus.flush_sync(None)

    def step(self, name):
        if name == "inhibited":
            if self.inhibit_count > self.seen_inhibits:
                self.seen_inhibits = self.inhibit_count
                say(f"inhibited {self.asked_pid}")
            else:
                self.waiting = "inhibited"
        elif name == "sleep":
            released = self.inhibitor
            self.inhibitor = None
            self.emit(self.system, LOGIN1_PATH, MANAGER, "PrepareForSleep",
                      GLib.Variant("(b)", (True,)))
            if released is None:
                say("none")
                return

            def on_hup(fd, condition):
                if os.read(fd, 1) == b"":
                    os.close(fd)
                    GLib.source_remove(timer)
                    self.finish("released")
                    return False
                return True

            def on_timeout():
                self.finish("held")
                return False

            timer = GLib.timeout_add_seconds(10, on_timeout)
            GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, released,
                                  GLib.IOCondition.IN | GLib.IOCondition.HUP, on_hup)
            self.waiting = "sleep"
        elif name == "lock":
            self.emit(self.system, SESSION_PATH, SESSION, "Lock", None)
            say("sent")
        elif name in SAVERS:
            interface, path = SAVERS[name]
            self.emit(self.session, path, interface, "ActiveChanged", GLib.Variant("(b)", (True,)))
            say("sent")
        elif name == "decoys":
            true, false = GLib.Variant("(b)", (True,)), GLib.Variant("(b)", (False,))
            for interface, path in SAVERS.values():
                self.emit(self.session, path, interface, "ActiveChanged", false)
                self.emit(self.session_stranger, path, interface, "ActiveChanged", true)
            self.emit(self.system, OTHER_SESSION_PATH, SESSION, "Lock", None)
            self.emit(self.system_stranger, SESSION_PATH, SESSION, "Lock", None)
            self.emit(self.system_stranger, LOGIN1_PATH, MANAGER, "PrepareForSleep", true)
            # The session bus has routed everything above before the wake goes out.
            round_trip(self.session)
            round_trip(self.system)
            self.emit(self.system, LOGIN1_PATH, MANAGER, "PrepareForSleep", false)
            say("sent")
        else:
            say(f"unknown step {name}")

    def run(self):
        loop = GLib.MainLoop()

        def on_line(fd, condition):
            line = sys.stdin.readline()
            if not line:
                loop.quit()
                return False
            self.step(line.strip())
            return True

        GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, sys.stdin.fileno(),
                              GLib.IOCondition.IN | GLib.IOCondition.HUP, on_line)
        say("ready")
        loop.run()


if __name__ == "__main__":
    FakeDesktop(sys.argv[1], sys.argv[2]).run()
