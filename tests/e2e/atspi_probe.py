"""Prints, as JSON, what a screen reader reads of the program's top-level frames of one name over
AT-SPI: [role, name, text] of every node. With a third argument it first presses the push button
of that name, as a screen reader's "press" does.

It runs in a process of its own: the AT-SPI client library can abort the process it runs in
(seen as SIGTRAP under load), and that must never be the test runner.

usage: atspi_probe.py PID FRAME_NAME [BUTTON_TO_PRESS]"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def text_of(node):
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def walk(node, out):
    out.append((node.get_role_name(), node.get_name(), text_of(node), node))
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), out)
    return out


# An application that went away without leaving the accessibility bus (an earlier test's program
# ends with _exit) answers no query: each would wait for D-Bus's own 25 s, past the caller's limit.
QUERY_TIMEOUT_MS = 2000


def process_of(application):
    try:
        return application.get_process_id()
    except GLib.Error:
        return None


def frames(pid, frame_name):
    Atspi.set_timeout(QUERY_TIMEOUT_MS, QUERY_TIMEOUT_MS)
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or process_of(application) != pid:
            continue
        for j in range(application.get_child_count()):
            frame = application.get_child_at_index(j)
            if frame.get_name() == frame_name:
                yield frame


def main():
    pid, frame_name = int(sys.argv[1]), sys.argv[2]
    press = sys.argv[3] if len(sys.argv) > 3 else None
    nodes = []
    for frame in frames(pid, frame_name):
        walk(frame, nodes)
    if press is not None:
        button = next(node for role, name, _, node in nodes if role == "push button" and name == press)
        button.do_action(0)
    print(json.dumps([[role, name, text] for role, name, text, _ in nodes]))


if __name__ == "__main__":
    main()
