#!/usr/bin/python3
"""A launcher window of the kind a desktop's menu or dock is: a GTK window titled ランチャー that
starts the program from its installed menu entry, through GLib's launcher with the display's
launch context, whenever Return is pressed in it.

  menu_launcher.py DESKTOP_FILE

Prints "shown" once the window is up and "launched" after each start. Run with Debian's own
Python, which has python3-gi and GTK's introspection data.
"""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gio, Gtk  # noqa: E402


def main():
    entry = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
    if entry is None:
        print(f"no menu entry at {sys.argv[1]}", file=sys.stderr)
        return 1
    window = Gtk.Window(title="ランチャー")
    window.set_default_size(240, 120)

    def pressed(_widget, event):
        if event.keyval in (Gdk.KEY_Return, Gdk.KEY_KP_Enter):
            # The context of the window's own display: on Wayland it asks the compositor for an
            # activation token, tied to this key press, for the program it starts.
            context = Gdk.Display.get_default().get_app_launch_context()
            print("launched" if entry.launch([], context) else "not launched", flush=True)
        return True

    window.connect("key-press-event", pressed)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    print("shown", flush=True)
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
