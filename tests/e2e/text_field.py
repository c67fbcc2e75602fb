"""A GTK 3 text field for the tests and benchmarks to type into, run as
`python3 -c SCRIPT TEXT PATH NAME`: it shows TEXT, writes its whole text to PATH on every change
(replaced at once, so a reader never sees half of it and never a stale report), selects all of it
on SIGUSR1 and puts the caret at its end, nothing selected, on SIGUSR2 (each time writing its
selection bounds to PATH.selected), and is named NAME (window title and application id).
`TextFieldProcess` runs it and reads it."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path

SCRIPT = r'''
import os, signal, sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
GLib.set_prgname(sys.argv[3])
path = sys.argv[2]
w = Gtk.Window(title=sys.argv[3])
e = Gtk.Entry()
w.add(e)
w.set_default_size(400, 60)
def write(target, text):
    with open(target + ".new", "w") as f:
        f.write(text)
    os.replace(target + ".new", target)
e.connect("changed", lambda *_: write(path, e.get_text()))
e.set_text(sys.argv[1])
def select_all():
    e.grab_focus()
    e.select_region(0, -1)
    write(path + ".selected", str(e.get_selection_bounds()))
    return GLib.SOURCE_CONTINUE
def caret_at_end():
    e.grab_focus()
    e.set_position(-1)
    write(path + ".selected", str(e.get_selection_bounds()))
    return GLib.SOURCE_CONTINUE
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, select_all)
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, caret_at_end)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
'''


class TextFieldProcess:
    """The field in its own process on the display GDK `backend` names, in `env` (this process's
    environment by default); `wait_until` is the harness's readiness wait. Focusing it is the
    display's business, left to the caller."""

    def __init__(self, text, name, backend, wait_until, env=None):
        self._wait_until = wait_until
        self.folder = Path(tempfile.mkdtemp(prefix="e2e-field-"))
        self.path = self.folder / "text"
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", SCRIPT, text, str(self.path), name],
                                        env=dict(os.environ if env is None else env, GDK_BACKEND=backend))
        self.pid = self.process.pid

    def wait_ready(self, text):
        self._wait_until(lambda: self.text() == text, what="text field ready")

    def text(self):
        try:
            return self.path.read_text()
        except FileNotFoundError:
            return None

    def act(self, number):
        """Sends the field a signal and waits until it has acted; returns its selection bounds."""
        marker = self.folder / "text.selected"
        marker.unlink(missing_ok=True)
        self.process.send_signal(number)
        self._wait_until(marker.exists, what="text field acted")
        return marker.read_text()

    def close(self):
        self.process.kill()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
