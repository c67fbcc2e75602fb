"""A GTK 3 text field for the tests and benchmarks to type into, run as
`python3 -c SCRIPT TEXT PATH NAME`: it shows TEXT, writes its whole text to PATH on every change
(replaced at once, so a reader never sees half of it and never a stale report), selects all of it
on SIGUSR1 and puts the caret at its end, nothing selected, on SIGUSR2 (each time writing its
selection bounds to PATH.selected), and is named NAME (window title and application id)."""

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
