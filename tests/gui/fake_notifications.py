#!/usr/bin/python3
"""A desktop notification service for the tests, on the session bus the
tests run with: it takes the name org.freedesktop.Notifications, answers as
a notification server does, and writes one line per notification to the file
given ("<app name>|<summary>|<body>", line feeds in the body as "\\n").
It prints "ready" once it owns the name and runs until it is killed."""

import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""


def main():
    record = sys.argv[1]
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    count = [0]

    def call(connection, sender, path, interface, method, params, invocation):
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "ruvix tests", "1", "1.2")))
        elif method == "Notify":
            app, _, _, summary, body = params.unpack()[:5]
            with open(record, "a", encoding="utf-8") as out:
                out.write("%s|%s|%s\n" % (app, summary, body.replace("\n", "\\n")))
            count[0] += 1
            invocation.return_value(GLib.Variant("(u)", (count[0],)))
        else:
            invocation.return_value(None)

    def acquired(connection, name):
        print("ready", flush=True)

    def bus_acquired(connection, name):
        connection.register_object("/org/freedesktop/Notifications", node.interfaces[0], call, None, None)

    Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE,
                     bus_acquired, acquired, lambda *a: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
