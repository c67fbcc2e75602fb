"""Wayland end-to-end harness: the headless sway that tests/e2e/wayland/session.sh started, seen
through its IPC (focus, app ids, process ids), its clipboard through data control (wl-copy,
wl-paste), its keyboard through wtype, and a Wayland-native GTK text field to select in. The
program itself is started and reached as on X11, with the shared harness (tests/e2e/conftest.py)."""

import importlib.util
import json
import signal
import subprocess
import sys
from pathlib import Path

E2E = Path(__file__).resolve().parents[1]
if str(E2E) not in sys.path:
    sys.path.insert(0, str(E2E))


def _shared_harness():
    """tests/e2e/conftest.py under a name of its own: inside pytest, "conftest" is this folder's."""
    name = "e2e_harness"
    if name not in sys.modules:
        spec = importlib.util.spec_from_file_location(name, E2E / "conftest.py")
        module = importlib.util.module_from_spec(spec)
        sys.modules[name] = module
        spec.loader.exec_module(module)
    return sys.modules[name]


harness = _shared_harness()
import text_field  # noqa: E402  (beside conftest.py)
App = harness.App
PageError = harness.PageError
uss_kib = harness.uss_kib
process_tree = harness.process_tree
run = harness.run
translated = harness.translated
wait_until = harness.wait_until
wait_for_run_end = harness.wait_for_run_end
click = harness.click

# A replace run stays busy this long after its text appeared (its "done" is left on show).
RESET_AFTER_RUN = 2.5


# ---- the compositor ----

def swaymsg(*args):
    return json.loads(run("swaymsg", "-r", *args).stdout)


def views():
    """Every window sway manages (tiled and floating), as get_tree nodes."""
    found, todo = [], [swaymsg("-t", "get_tree")]
    while todo:
        node = todo.pop()
        if node.get("pid") and node.get("type") in ("con", "floating_con"):
            found.append(node)
        todo.extend(node.get("nodes", []))
        todo.extend(node.get("floating_nodes", []))
    return found


def focused_view():
    return next((v for v in views() if v.get("focused")), None)


def focused_pid():
    view = focused_view()
    return view["pid"] if view else None


def views_of(pid, name=None):
    return [v for v in views() if v["pid"] == pid and (name is None or v.get("name") == name)]


def focus(pid):
    run("swaymsg", f"[pid={pid}]", "focus")
    wait_until(lambda: focused_pid() == pid, what=f"process {pid} focused")


# ---- the keyboard ----

def press(*modifiers_and_key):
    """A key combination through the virtual keyboard, e.g. press("ctrl", "alt", "t"). The
    trailing VoidSymbol keeps the combination's key off the last keycode of wtype's keymap,
    whose Control bindings GTK 3 ignores."""
    *modifiers, key = modifiers_and_key
    args = ["wtype"]
    for modifier in modifiers:
        args += ["-M", modifier]
    args.append(key)
    for modifier in reversed(modifiers):
        args += ["-m", modifier]
    run(*args, "-k", "VoidSymbol")


def press_trigger(letter):
    """The compositor's shortcut Control+Alt+`letter`: sway starts the trigger command."""
    press("ctrl", "alt", letter)


# ---- the clipboard (data control: no focus needed) ----

def clipboard_text(primary=False):
    """The clipboard's (or the primary selection's) text; None when nothing offers one."""
    args = ["wl-paste", "--no-newline"] + (["--primary"] if primary else [])
    try:
        result = run(*args, check=False, timeout=5)
    except subprocess.TimeoutExpired:
        return None
    return result.stdout if result.returncode == 0 else None


def set_clipboard(text, primary=False):
    """wl-copy serves the text from a process of its own until another program takes over."""
    args = ["wl-copy"] + (["--primary"] if primary else [])
    subprocess.run(args + ["--", text], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(lambda: clipboard_text(primary) == text, what="selection set" if primary else "clipboard set")


# ---- the program ----

def outcomes(app):
    """Shortcut registrations the page has finished trying, whether the session let it or not."""
    return harness.registrations_tried(app.output())


def started(start_app, settings=None, registered=2):
    """A program started on `settings`, with its settings page drawn and its `registered` shortcut
    registrations tried (sway offers none: the compositor's bindings start the runs)."""
    return harness.started(start_app, settings, registered, tried_only=True)


def page_text(app, window, script):
    try:
        return app.script(window, script)
    except Exception:  # the window or its page is not there yet
        return None


def page_visible(app, window):
    """Whether the window's page is on screen: WebKit hides a page whose view is unmapped."""
    return page_text(app, window, "return document.visibilityState;") == "visible"


# ---- a Wayland-native text field ----

class WaylandTextField(text_field.TextFieldProcess):
    """A GTK 3 text field on the Wayland display, in its own process (see text_field.py)."""

    APP_ID = "e2e-target"

    def __init__(self, text):
        super().__init__(text, self.APP_ID, "wayland", wait_until)
        wait_until(lambda: views_of(self.pid), what="text field window")
        self.wait_ready(text)

    def focus(self):
        focus(self.pid)

    def focus_and_deselect(self):
        self.focus()
        assert self.act(signal.SIGUSR2) == "()"

    def focus_and_select_all(self):
        self.focus()
        self.act(signal.SIGUSR1)
        # GTK offers a selection as the primary selection: seen there, it is really selected.
        text = self.text()
        if text:
            wait_until(lambda: clipboard_text(primary=True) == text, what="selection offered")
