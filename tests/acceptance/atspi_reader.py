#!/usr/bin/python3
"""Reads a running program's window the way a screen reader does, over the accessibility bus
(AT-SPI) of the session bus it is given, and prints what it finds as JSON lines.

  atspi_reader.py tree TITLE
      one line per control of the window named TITLE: {"name", "role", "description",
      "labelled_by" (the names of its labels), "showing"}
  atspi_reader.py names SECONDS
      prints {"ready": true}, then for SECONDS one line per change of an accessible name:
      {"name", "role"} (the new name)

Run with Debian's own Python, which has python3-pyatspi.
"""

import json
import sys

import pyatspi


def window_named(title):
    desktop = pyatspi.Registry.getDesktop(0)
    for application in desktop:
        if application is None:
            continue
        for window in application:
            if window is not None and window.name == title:
                return window
    return None


def labels_of(node):
    """The names of the labels that label `node` (its labelled-by relations)."""
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def walk(node, out):
    for child in node:
        if child is None:
            continue
        out.append({"name": child.name, "role": child.getRoleName(),
                    "description": child.description, "labelled_by": labels_of(child),
                    "showing": child.getState().contains(pyatspi.STATE_SHOWING)})
        walk(child, out)


def tree(title):
    window = window_named(title)
    if window is None:
        print(json.dumps({"error": f"no window named {title}"}, ensure_ascii=False))
        return 1
    controls = []
    walk(window, controls)
    for control in controls:
        print(json.dumps(control, ensure_ascii=False))
    return 0


def names(seconds):
    from gi.repository import GLib

    def changed(event):
        source = event.source
        print(json.dumps({"name": source.name, "role": source.getRoleName()},
                         ensure_ascii=False), flush=True)

    pyatspi.Registry.registerEventListener(changed, "object:property-change:accessible-name")
    GLib.timeout_add(int(seconds * 1000), pyatspi.Registry.stop)
    GLib.idle_add(lambda: print(json.dumps({"ready": True}), flush=True) and False)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "tree":
        sys.exit(tree(sys.argv[2]))
    if len(sys.argv) == 3 and sys.argv[1] == "names":
        sys.exit(names(float(sys.argv[2])))
    print(__doc__, file=sys.stderr)
    sys.exit(2)
