"""A replace run against an application that answers the copy keystroke late, as a busy program on
a loaded machine does: the run reads the clipboard once the application has taken it, however
late within the run's limit, and says "No text selected" only when nothing came in that time."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

from conftest import active_window, press_like_a_person, run, started, translated, wait_until, windows_named

# A GTK text field whose copy (Control+C) takes the clipboard DELAY ms after the keystroke; its
# text is written to PATH on every change. Run as `python3 -c SCRIPT TEXT PATH DELAY`.
SCRIPT = r'''
import os, sys, gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk
path, delay = sys.argv[2], int(sys.argv[3])
w = Gtk.Window(title="late-copy-target")
e = Gtk.Entry()
w.add(e)
w.set_default_size(400, 60)
def write(*_):
    with open(path + ".new", "w") as f:
        f.write(e.get_text())
    os.replace(path + ".new", path)
e.connect("changed", write)
e.set_text(sys.argv[1])
def take(text):
    Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(text, -1)
    return GLib.SOURCE_REMOVE
def late_copy(entry):
    entry.stop_emission_by_name("copy-clipboard")
    bounds = entry.get_selection_bounds()
    if bounds:
        GLib.timeout_add(delay, take, entry.get_chars(*bounds))
e.connect("copy-clipboard", late_copy)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
'''

# The run's own limit for the copy is 1.5 s: well inside it, and well beyond it.
INSIDE_MS = 800
BEYOND_MS = 2500


class LateCopyField:
    def __init__(self, text, delay_ms):
        self.folder = Path(tempfile.mkdtemp(prefix="e2e-late-copy-"))
        self.path = self.folder / "text"
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", SCRIPT, text, str(self.path), str(delay_ms)],
                                        env=dict(os.environ, GDK_BACKEND="x11"))
        self.window = wait_until(lambda: (windows_named("late-copy-target") or [None])[0], what="target window")
        wait_until(lambda: self.text() == text, what="target ready")

    def text(self):
        try:
            return self.path.read_text()
        except FileNotFoundError:
            return None

    def focus_and_select_all(self):
        run("xdotool", "windowactivate", "--sync", str(self.window))
        wait_until(lambda: active_window() == self.window, what="target focused")
        run("xdotool", "key", "--clearmodifiers", "ctrl+a")

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


@pytest.fixture
def late_field():
    fields = []

    def make(text, delay_ms):
        field = LateCopyField(text, delay_ms)
        fields.append(field)
        return field

    yield make
    for field in fields:
        field.close()


def test_a_copy_late_within_the_limit_is_translated(start_app, stub, late_field):
    stub.reply(200, translated)
    app = started(start_app)
    field = late_field("slow application", INSIDE_MS)
    field.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: field.text() == "<slow application|en|T>", what="selection replaced")
    assert "No text selected" not in app.output()
    assert [t["body"]["text"] for t in stub.translations()] == ["slow application"]


def test_a_copy_later_than_the_limit_is_nothing_selected(start_app, stub, late_field):
    stub.reply(200, translated)
    app = started(start_app)
    field = late_field("far too slow", BEYOND_MS)
    field.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: "No text selected" in app.output(), what="the run's failure")
    assert field.text() == "far too slow"
    assert stub.translations() == []
