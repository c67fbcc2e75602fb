"""Draws every view state that the README and docs/screenshots show: starts the test build on
the private display of tests/e2e/session.sh, lets each area's shots module drive a window into a
state, and writes a PNG of that window after each step.

A shots module defines `shots(app)`, a generator that prepares a state through the program's own
pages and then yields `(file_stem, window_label)`."""

import importlib
import shutil
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "e2e"))
sys.path.insert(0, str(HERE))

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11  # noqa: E402

from conftest import ROOT, App, run, wait_until, window_geometry  # noqa: E402
from hosted_stub import HostedStub  # noqa: E402

OUT = ROOT / "docs" / "screenshots"
MODULES = ["settings_shots", "popup_loading_shots"]
# Titles of the windows as the window catalogue sets them; settings and loading share one, and the
# loading window is the small one.
TITLES = {"settings": "Verbastra", "popup": "Translation", "loading": "Verbastra"}
LOADING_MAX_WIDTH = 200
# A state change reaches the screen with the next frames; the web view draws asynchronously.
SETTLE_SECONDS = 0.6


def window_of(app, label):
    def find():
        ids = run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid),
                  "--name", f"^{TITLES[label]}$", check=False).stdout.split()
        for window in map(int, ids):
            width = window_geometry(window)[2]
            if (label == "loading") == (width <= LOADING_MAX_WIDTH):
                return window
        return None

    return wait_until(find, what=f"visible {label} window")


def capture(window, path):
    display = GdkX11.X11Display.get_default() or Gdk.Display.get_default()
    foreign = GdkX11.X11Window.foreign_new_for_display(display, window)
    width, height = foreign.get_width(), foreign.get_height()
    pixbuf = Gdk.pixbuf_get_from_window(foreign, 0, 0, width, height)
    if pixbuf is None:
        raise RuntimeError(f"window {window} could not be read")
    pixbuf.savev(str(path), "png", [], [])


def main():
    Gdk.init([])
    OUT.mkdir(parents=True, exist_ok=True)
    stub = HostedStub()
    stub.reply(200, lambda body: {"translatedText": "Guten Morgen, wie geht es dir?", "provider": "stub",
                                  "detectedLang": "en"})
    home = Path(tempfile.mkdtemp(prefix="verbastra-shots-"))
    app = App(home)
    written = []
    try:
        app.connect()
        app.wait_page_ready()
        for name in sys.argv[1:] or MODULES:
            module = importlib.import_module(name)
            for stem, label in module.shots(app):
                window = window_of(app, label)
                run("xdotool", "mousemove", "1270", "1010")  # no hover highlight in the picture
                time.sleep(SETTLE_SECONDS)
                path = OUT / f"{stem}.png"
                capture(window, path)
                written.append(path)
    finally:
        app.stop()
        stub.close()
        shutil.rmtree(home, ignore_errors=True)
    for path in written:
        print(f"wrote {path.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
