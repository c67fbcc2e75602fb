"""The program's windows in a Wayland session (headless sway): the loading window is an overlay
above the user's window that never takes its keyboard, appears where it is asked to (centred
without a position), and offers no Escape it cannot take; the popup floats centred above the
user's window instead of being tiled beside it; the settings window stays a normal window."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from conftest import PROGRAM, App, process_tree, run, wait_until  # noqa: E402
from text_field import TextFieldProcess  # noqa: E402

NOBODY = 65534
OUTPUT = (1280, 720)
# The loading window's size (logical pixels) as the program builds it.
LOADING_SIZE = (120, 36)
LOADING_SCRIPT = "return document.querySelector('main')?.textContent ?? null;"

class Sway:
    """A headless sway of its own, run as nobody (it refuses root); clients as root connect to it."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="verbastra-sway-"))
        self.folder.chmod(0o755)
        self.runtime = self.folder / "rt"
        self.runtime.mkdir(mode=0o700)
        os.chown(self.runtime, NOBODY, NOBODY)
        config = self.folder / "sway.conf"
        config.write_text(f"output HEADLESS-1 resolution {OUTPUT[0]}x{OUTPUT[1]} position 0 0\n")
        config.chmod(0o644)
        env = {"PATH": "/usr/bin:/bin", "HOME": str(self.folder), "XDG_RUNTIME_DIR": str(self.runtime),
               "WLR_BACKENDS": "headless", "WLR_LIBINPUT_NO_DEVICES": "1", "WLR_RENDERER": "pixman"}
        self.log = open(self.folder / "sway.log", "w")
        self.process = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "sway", "-c", str(config)],
            env=env, stdout=self.log, stderr=subprocess.STDOUT)

        def sockets():
            if self.process.poll() is not None:
                raise AssertionError(f"sway ended: {(self.folder / 'sway.log').read_text()}")
            displays = [p.name for p in self.runtime.glob("wayland-*") if not p.name.endswith(".lock")]
            ipc = list(self.runtime.glob("sway-ipc.*.sock"))
            return (displays[0], ipc[0]) if displays and ipc else None

        display, ipc = wait_until(sockets, what="sway's sockets")
        self.env = {"XDG_RUNTIME_DIR": str(self.runtime), "WAYLAND_DISPLAY": display, "SWAYSOCK": str(ipc)}
        wait_until(lambda: self.swaymsg("get_outputs", check=False), what="sway answering")
        # With no input device the seat has a keyboard only while a virtual one lives: one kept for
        # the whole session, so no typed key is lost to a keyboard coming and going.
        self.keyboard = subprocess.Popen(["wtype", "-s", "86400000", "-k", "VoidSymbol"], env=self.client_env())

    def client_env(self, **extra):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(self.env, GDK_BACKEND="wayland", NO_AT_BRIDGE="1", **extra)
        return env

    def swaymsg(self, kind, check=True):
        result = run("swaymsg", "-r", "-t", kind, check=check, env=self.client_env())
        return json.loads(result.stdout) if result.returncode == 0 else None

    def views(self):
        """Every window sway manages: (node, floating), in tree order."""
        found = []

        def walk(node, floating):
            if node.get("pid"):
                found.append((node, floating))
            for child in node.get("nodes", []):
                walk(child, floating)
            for child in node.get("floating_nodes", []):
                walk(child, True)

        walk(self.swaymsg("get_tree"), False)
        return found

    def focused_pid(self):
        return next((node["pid"] for node, _ in self.views() if node["focused"]), None)

    def dark_share(self, x, y, width, height):
        """The share of dark pixels in a rectangle of the screen, from a screenshot."""
        shot = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"],
                              env=self.client_env(), capture_output=True, check=True).stdout
        # Binary PPM: "P6", width, height, maxval, then RGB bytes.
        fields = shot.split(maxsplit=4)
        pixels = fields[4]
        dark = sum(1 for i in range(0, len(pixels), 3) if sum(pixels[i:i + 3]) < 3 * 90)
        return dark / (len(pixels) // 3)

    def close(self):
        for process in (self.keyboard, self.process):
            process.terminate()
            process.wait(timeout=10)
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Field(TextFieldProcess):
    """A native Wayland GTK text field: the user's application, with the keyboard focus."""

    def __init__(self, sway):
        super().__init__("", "wayland-field", "wayland", wait_until, env=sway.client_env())
        wait_until(lambda: sway.focused_pid() == self.pid, what="the field focused")

    def text(self):
        return super().text() or ""


@pytest.fixture(scope="module")
def sway():
    if not shutil.which("sway"):
        pytest.skip("sway is not installed (scripts/setup --test installs it)")
    session = Sway()
    yield session
    session.close()


@pytest.fixture
def field(sway):
    field = Field(sway)
    yield field
    field.close()


@pytest.fixture
def program(sway, field, request):
    """The program on its own D-Bus session, its settings window hidden so the field keeps the focus."""
    home = Path(tempfile.mkdtemp(prefix="verbastra-wayland-"))
    extra = dict(sway.env, DISPLAY="", GDK_BACKEND="wayland", HOME=str(home), NO_AT_BRIDGE="1",
                 WEBKIT_DISABLE_COMPOSITING_MODE="1")
    app = App(home, extra, args=("--", str(PROGRAM), "--minimized"), program="dbus-run-session")
    app.connect()
    app.wait_page_ready()
    assert "verbastra: Wayland session" in app.output()
    yield app
    for pid in process_tree(app.process.pid)[1:]:
        if Path(f"/proc/{pid}/exe").resolve() == PROGRAM.resolve():
            os.kill(pid, signal.SIGTERM)
    app.stop()
    if getattr(request.node, "call_failed", False):
        print(f"---- program output ----\n{app.log_path.read_text(errors='replace')[-6000:]}")
    shutil.rmtree(home, ignore_errors=True)


def program_views(sway, app):
    pids = set(process_tree(app.process.pid))
    return [(node, floating) for node, floating in sway.views() if node["pid"] in pids]


def typed_reaches(sway, field, text):
    run("wtype", text, env=sway.client_env())
    wait_until(lambda: field.text().endswith(text), what=f"{text!r} typed into the field")


def test_loading_overlay_keeps_the_keyboard_with_the_application_and_goes_where_asked(sway, field, program):
    width, height = LOADING_SIZE
    centred = ((OUTPUT[0] - width) // 2, (OUTPUT[1] - height) // 2, width, height)
    asked = (200, 100, width, height)
    assert sway.dark_share(*centred) < 0.5 and sway.dark_share(*asked) < 0.5  # the light field fills the output

    program.invoke("settings", "show_loading", {"x": None, "y": None})
    program.wait_page_ready("loading")
    # On screen, in the middle of the output, yet no window of sway's: a layer surface.
    wait_until(lambda: sway.dark_share(*centred) > 0.5, what="the loading window drawn in the middle")
    assert program_views(sway, program) == []
    assert sway.focused_pid() == field.process.pid
    typed_reaches(sway, field, "typed")

    # Once shown, it moves where it is asked (in physical pixels; the output's scale is 1).
    program.invoke("settings", "show_loading", {"x": asked[0], "y": asked[1]})
    wait_until(lambda: sway.dark_share(*asked) > 0.5 and sway.dark_share(*centred) < 0.5,
               what="the loading window moved")
    typed_reaches(sway, field, "moved")

    # No run may take Escape from a Wayland compositor: the cancel control promises none.
    wait_until(lambda: "Cancel" in (program.script("loading", LOADING_SCRIPT) or ""), what="cancel offered")
    assert re.fullmatch(r"Translating\.{0,3}\d+sCancel", program.script("loading", LOADING_SCRIPT))

    # Hidden and shown again (each run does so), it is the same overlay at the same place.
    program.invoke("settings", "hide_loading")
    wait_until(lambda: sway.dark_share(*asked) < 0.5, what="the loading window hidden")
    program.invoke("settings", "show_loading", {"x": None, "y": None})
    wait_until(lambda: sway.dark_share(*asked) > 0.5, what="the loading window shown again")
    assert program_views(sway, program) == []
    typed_reaches(sway, field, "again")
    assert "Gtk-CRITICAL" not in program.output()


def test_popup_floats_centred_above_the_application_and_settings_stays_a_window(sway, field, program):
    program.invoke("settings", "show_popup")

    def centred_popup():
        popup, floating = next(((n, f) for n, f in program_views(sway, program) if n["name"] == "Translation"),
                               (None, False))
        if popup is None:
            return None
        rect = popup["rect"]
        centred = (abs(rect["x"] + rect["width"] / 2 - OUTPUT[0] / 2) <= 2
                   and abs(rect["y"] + rect["height"] / 2 - OUTPUT[1] / 2) <= 2)
        return (popup, floating) if centred else None

    # sway places a new window once it knows its size: read the place once it settled.
    popup, floating = wait_until(centred_popup, what="the popup centred")
    assert floating
    # A popup is there to be read and answered: it has the keyboard, its buttons and Escape work.
    wait_until(lambda: sway.focused_pid() == popup["pid"], what="the popup focused")
    program.wait_page_ready("popup")
    # Its page is laid out at the window's size: a page left at 0x0 is never drawn.
    content = popup["window_rect"]
    assert program.script("popup", "return [innerWidth, innerHeight];") == [content["width"], content["height"]]

    program.invoke("settings", "show_settings_window")
    settings, floating = wait_until(
        lambda: next(((n, f) for n, f in program_views(sway, program) if n["name"] == "Verbastra"), None),
        what="the settings window")
    assert not floating
    assert "Gtk-CRITICAL" not in program.output()
