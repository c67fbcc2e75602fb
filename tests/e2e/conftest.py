"""End-to-end harness: runs the real program (test build) on the private X display that
tests/e2e/session.sh started, and reaches its pages through the test driver socket."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PROGRAM = Path(os.environ.get("VERBASTRA_PROGRAM", ROOT / "build-test" / "src" / "verbastra"))


def wait_until(predicate, timeout=15.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


def run(*args, check=True, **kwargs):
    return subprocess.run(args, check=check, capture_output=True, text=True, **kwargs)


def windows_named(name, pid=None, visible_only=True):
    """X window ids whose title is exactly `name` (optionally of one process)."""
    args = ["xdotool", "search", "--all"]
    if visible_only:
        args.append("--onlyvisible")
    if pid:
        args += ["--pid", str(pid)]
    args += ["--name", f"^{name}$"]
    result = run(*args, check=False)
    return [int(w) for w in result.stdout.split()]


def window_geometry(window_id):
    """(x, y, width, height) of a window's inner area, in root coordinates."""
    out = run("xwininfo", "-id", str(window_id)).stdout
    values = {}
    for line in out.splitlines():
        line = line.strip()
        for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
            if line.startswith(key + ":"):
                values[key] = int(line.split(":")[1])
    return (values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])


def xprop(window_id, prop):
    return run("xprop", "-id", str(window_id), prop, check=False).stdout


def close_like_a_user(window_id):
    """The close button: the window manager asks the program to close the window (a plain
    XDestroyWindow from outside would pull the window away under GTK's feet)."""
    run("wmctrl", "-i", "-c", hex(window_id))


def active_window():
    result = run("xdotool", "getactivewindow", check=False)
    return int(result.stdout.strip()) if result.returncode == 0 and result.stdout.strip() else None


def clipboard_text(selection="clipboard"):
    result = run("xclip", "-o", "-selection", selection, check=False, timeout=5)
    return result.stdout if result.returncode == 0 else None


def held_keys():
    """Key codes the X server reports as down (from `xinput`-free XQueryKeymap via python-xlib-less ctypes)."""
    import ctypes

    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    display = xlib.XOpenDisplay(None)
    keys = (ctypes.c_char * 32)()
    xlib.XQueryKeymap(ctypes.c_void_p(display), keys)
    xlib.XCloseDisplay(ctypes.c_void_p(display))
    held = []
    for byte_index, byte in enumerate(keys.raw):
        for bit in range(8):
            if byte & (1 << bit):
                held.append(byte_index * 8 + bit)
    return held


def press_like_a_person(*keys, hold=0.15):
    """Keys pressed together and held a moment, then let go in reverse order. One xdotool process
    does all of it, so a loaded machine cannot stretch the hold by starting a second one late."""
    run("xdotool", "keydown", *keys, "sleep", str(hold), "keyup", *reversed(keys))


def set_clipboard(text):
    subprocess.run(["xclip", "-selection", "clipboard"], input=text, text=True, check=True)
    wait_until(lambda: clipboard_text() == text, what="clipboard set")


def process_tree(pid):
    """The process and every process under it (for the program: its web and network processes)."""
    children = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            # Bytes: a process name is whatever its program set, not always UTF-8.
            fields = stat.read_bytes().rsplit(b")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(stat.parent.name))
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def uss_kib(pid):
    """Memory of one process that no other process shares (clean and dirty private pages), in
    KiB; 0 once it is gone. Unlike a proportional share it does not move when other programs
    using the same libraries start or end."""
    total = 0
    try:
        for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    except OSError:
        return 0
    return total


def registrations_tried(output, since=0):
    """Shortcut registrations the page finished trying after `since`, whether the session let it
    take the keys or not."""
    return output.count("[Shortcut] Successfully registered", since) + output.count("[Shortcut] Failed to register", since)


def wait_for_run_end(app, successes_before, registered=2):
    """A run goes on after its text has appeared (a replace run stays busy for 2 s, a popup run
    still hides its loading window and tells the other windows), and a press meanwhile starts
    nothing. Its end renews the running page's `registered` shortcut registrations, which the log
    shows; a replace run's end is the line it logs when its 2 s are over (other pages renew their
    registrations too, earlier). `successes_before` is the count of successful runs in the log
    before this run's press."""
    def renewed():
        output = app.output()
        success = -1
        for _ in range(successes_before + 1):
            success = output.find("[Translate] SUCCESS!", success + 1)
            if success < 0:
                return False
        mode = output.rfind("| Mode:", 0, success)
        since = success
        if mode >= 0 and not output.startswith("| Mode: popup", mode):
            since = output.find("Ready for the next run", success)
            if since < 0:
                return False
        return registrations_tried(output, since) >= registered
    wait_until(renewed, what="the run's end")


def wait_for_stopped_run_end(app, line, before, registered=2):
    """A run that ends without a result is over once its page has renewed its `registered`
    shortcut registrations after the line it logged (its error or its cancel): by then nothing of
    it can reach the application any more. `before` is the count of `line` in the log before the
    run's press."""
    def renewed():
        output = app.output()
        at = -1
        for _ in range(before + 1):
            at = output.find(line, at + 1)
            if at < 0:
                return False
        return registrations_tried(output, at) >= registered
    wait_until(renewed, what="the run's end")


# Tries to grab a key combination on the root window, as another desktop program would, and lets
# it go again; prints "free" or "taken" (X refuses a grab that another client holds).
# The start of the small X clients below: Xlib through ctypes, with the root window and key grabs.
XLIB_PRELUDE = r'''
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
'''

GRAB_PROBE = XLIB_PRELUDE + r'''
x.XUngrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong]
refused = []
ON_ERROR = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
handler = ON_ERROR(lambda display, event: refused.append(1) or 0)
x.XSetErrorHandler(handler)
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(sys.argv[1].encode()))
modifiers = int(sys.argv[2])
x.XGrabKey(display, keycode, modifiers, root, 1, 1, 1)
x.XSync(display, 0)
print("taken" if refused else "free")
x.XUngrabKey(display, keycode, modifiers, root)
x.XSync(display, 0)
'''
MODIFIER_MASKS = {"shift": 1, "ctrl": 4, "alt": 8}


def combination_free(*keys):
    """Whether another program could take the combination now (`"ctrl", "alt", "t"`): false while
    a program holds it."""
    *modifiers, key = keys
    mask = sum(MODIFIER_MASKS[m] for m in modifiers)
    return run("/usr/bin/python3", "-c", GRAB_PROBE, key, str(mask)).stdout.strip() == "free"


# Asks the window manager to set _NET_FRAME_EXTENTS on a window of its own that it does not
# manage, and waits for the answer: the manager handles requests in order, so by then it has
# finished with every window that was mapped before (their focus given or not).
WM_ROUND_TRIP = XLIB_PRELUDE + r'''
import time
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 4 + [ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                 ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
x.XFree.argtypes = [ctypes.c_void_p]
x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
window = x.XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0)
extents = x.XInternAtom(display, b"_NET_FRAME_EXTENTS", 0)
message = ClientMessage(type=33, send_event=1, window=window, format=32,
                        message_type=x.XInternAtom(display, b"_NET_REQUEST_FRAME_EXTENTS", 0))
SUBSTRUCTURE_REDIRECT_AND_NOTIFY = (1 << 20) | (1 << 19)
x.XSendEvent(display, root, 0, SUBSTRUCTURE_REDIRECT_AND_NOTIFY, ctypes.byref(message))
x.XSync(display, 0)
deadline = time.monotonic() + float(sys.argv[1])
answered = False
while not answered and time.monotonic() < deadline:
    kind, fmt, count, after, data = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
    x.XGetWindowProperty(display, window, extents, 0, 4, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                         ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
    answered = count.value == 4
    if data.value:
        x.XFree(data)
    if not answered:
        time.sleep(0.01)
x.XDestroyWindow(display, window)
x.XSync(display, 0)
print("answered" if answered else "silent")
'''


def window_manager_caught_up(timeout=10.0):
    """Returns once the window manager has handled everything asked of it before this call."""
    answer = run("/usr/bin/python3", "-c", WM_ROUND_TRIP, str(timeout)).stdout.strip()
    assert answer == "answered", "the window manager did not answer a frame extents request"


def click(app, window, name):
    """Presses the page's button with that visible name, as a pointer click would."""
    return app.script(window, f"""
        const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === {json.dumps(name)});
        if (!button || button.disabled) return false;
        button.click();
        return true;
    """)


def started(start_app, settings=None, registered=2, tried_only=False):
    """A program started on `settings` (written as its settings file first), with its settings
    page drawn and `registered` shortcuts taken (with `tried_only`, tried: where the session lets
    the program take no keys)."""
    app = start_app()
    if settings is not None:
        app.settings_file.parent.mkdir(parents=True, exist_ok=True)
        app.settings_file.write_text(json.dumps({"settings": settings}))
    app.connect()
    app.wait_page_ready()
    if tried_only:
        wait_until(lambda: registrations_tried(app.output()) >= registered, what="shortcut registrations tried")
    else:
        wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= registered,
                   what="shortcuts registered")
    return app


class App:
    """One running program with its own data folders."""

    def __init__(self, home: Path, extra_env=None, args=(), program=PROGRAM):
        self.home = home
        self.socket_path = home / "driver.sock"
        self.log_path = home / "verbastra.log"
        env = dict(os.environ)
        env.update(
            {
                "XDG_DATA_HOME": str(home / "data"),
                "XDG_CONFIG_HOME": str(home / "config"),
                "VERBASTRA_TEST_SOCKET": str(self.socket_path),
                "VERBASTRA_LOG_CONSOLE": "1",
            }
        )
        env.update(extra_env or {})
        self.started = time.monotonic()
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen([str(program), *args], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self._sock = None
        self._reader = None

    @property
    def settings_file(self):
        return self.home / "data" / "com.verbastra.app" / "settings.json"

    def output(self):
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    def connect(self, timeout=20.0):
        def attempt():
            if self.process.poll() is not None:
                raise AssertionError(f"program ended early ({self.process.returncode}):\n{self.output()}")
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.connect(str(self.socket_path))
                return sock
            except OSError:
                return None

        self._sock = wait_until(attempt, timeout, what="test driver socket")
        self._reader = self._sock.makefile("r")

    def script(self, window, body, timeout=20.0):
        """Runs `body` (the body of an async function) in a window's page; returns its value."""
        if self._sock is None:
            self.connect()
        self._sock.settimeout(timeout)
        self._sock.sendall((json.dumps({"window": window, "script": body}) + "\n").encode())
        answer = json.loads(self._reader.readline())
        if "error" in answer:
            raise PageError(answer["error"])
        return answer["ok"]

    def invoke(self, window, cmd, args=None, timeout=20.0):
        """Calls the back end exactly as a page does; raises PageError with the rejection text."""
        body = (
            "try { return { ok: await window.webkit.messageHandlers.verbastra.postMessage("
            f"JSON.stringify({{ cmd: {json.dumps(cmd)}, args: {json.dumps(args or {})} }})) }}; }}"
            " catch (e) { return { error: String(e && e.message !== undefined ? e.message : e) }; }"
        )
        answer = self.script(window, body, timeout)
        if "error" in answer:
            raise PageError(answer["error"])
        return answer.get("ok")

    def wait_page_ready(self, window="settings", timeout=20.0):
        def ready():
            try:
                return self.script(window, "return document.readyState === 'complete' && !!document.getElementById('root')?.firstChild;")
            except (PageError, OSError, json.JSONDecodeError):
                return False

        wait_until(ready, timeout, what=f"{window} page")

    def wait_exit(self, timeout=15.0):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self._sock:
            self._sock.close()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class PageError(Exception):
    pass


class GtkTarget:
    """A real GTK text field in its own process: the target of injected keystrokes. Its SCRIPT
    builds the window and defines `state()`, the text a question on standard input is answered
    with; text() asks, so it sees the field as it is now, not as it was some reports ago."""

    SCRIPT = r'''
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, GLib
w = Gtk.Window(title="e2e-target")
e = Gtk.Entry()
e.set_text(sys.argv[1])
w.add(e)
w.set_default_size(400, 60)
w.connect("destroy", Gtk.main_quit)
w.show_all()
w.present()
def state():
    return e.get_text()
'''

    ANSWER = r'''
import os
from gi.repository import Gdk
def asked(fd, condition):
    if not os.read(fd, 4096):
        Gtk.main_quit()
        return False
    # After a round trip to the X server every event it sent before the question is queued here,
    # and a low-priority idle runs only once they are handled.
    Gdk.Display.get_default().sync()
    def answer():
        sys.stdout.write(state().replace("\\", "\\\\").replace("\n", "\\n") + "\n")
        sys.stdout.flush()
        return False
    GLib.idle_add(answer, priority=GLib.PRIORITY_LOW)
    return True
GLib.unix_fd_add_full(GLib.PRIORITY_DEFAULT, 0, GLib.IOCondition.IN | GLib.IOCondition.HUP, asked)
Gtk.main()
'''
    ANSWER_LIMIT_S = 10
    TITLE = "e2e-target"

    def __init__(self, text):
        self.process = subprocess.Popen(["/usr/bin/python3", "-c", self.SCRIPT + self.ANSWER, text],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.window = wait_until(lambda: (windows_named(self.TITLE) or [None])[0], what=f"window {self.TITLE}")

    def focus_and_select_all(self):
        run("xdotool", "windowactivate", "--sync", str(self.window))
        wait_until(lambda: active_window() == self.window, what="target focused")
        run("xdotool", "key", "--clearmodifiers", "ctrl+a")
        # A field offers what it selected as the primary selection: once it does, Control+A has
        # landed in the field and a copy there takes the whole text.
        text = self.text()
        if text:
            wait_until(lambda: clipboard_text("primary") == text, what="the field's text selected")

    def state(self):
        """What the target's `state()` says now (line breaks and backslashes come back as written)."""
        import select

        try:
            self.process.stdin.write("?\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise AssertionError(f"the target window's process ended ({self.process.poll()})") from None
        if not select.select([self.process.stdout], [], [], self.ANSWER_LIMIT_S)[0]:
            raise AssertionError(f"the target window did not answer within {self.ANSWER_LIMIT_S} s")
        line = self.process.stdout.readline()
        if not line:
            raise AssertionError(f"the target window's process ended ({self.process.poll()})")
        return re.sub(r"\\(.)", lambda m: "\n" if m.group(1) == "n" else m.group(1), line[:-1])

    def text(self):
        return self.state()

    def close(self):
        self.process.kill()
        self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout):
            try:
                pipe.close()
            except BrokenPipeError:
                pass


def targets_of(kind):
    """A fixture body: yields a maker of `kind` targets and closes every one it made afterwards."""
    targets = []

    def make(text):
        t = kind(text)
        targets.append(t)
        return t

    yield make
    for t in targets:
        t.close()


@pytest.fixture
def target():
    yield from targets_of(GtkTarget)


@pytest.fixture
def stub():
    """The hosted-service stand-in; each test scripts its replies."""
    from hosted_stub import HostedStub

    server = HostedStub()
    yield server
    server.close()


def translated(body):
    """The stand-in's answer: the text, the target language and T(ranslate) or E(nhance), marked."""
    return {"translatedText": f"<{body['text']}|{body['targetLang']}|{'E' if body['enhance'] else 'T'}>",
            "provider": "stub"}


@pytest.fixture
def app_home():
    home = Path(tempfile.mkdtemp(prefix="verbastra-e2e-"))
    yield home
    shutil.rmtree(home, ignore_errors=True)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call":
        item.call_failed = report.failed


@pytest.fixture
def start_app(app_home, request):
    apps = []

    def start(extra_env=None, args=(), home=None, program=PROGRAM):
        app = App(home or app_home, extra_env, args, program)
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.stop()
        if getattr(request.node, "call_failed", False):
            print(f"---- program output ({app.log_path}) ----\n{app.log_path.read_text(errors='replace')[-6000:]}")


@pytest.fixture
def app(start_app):
    app = start_app()
    app.connect()
    app.wait_page_ready()
    return app


class NotificationServer:
    """A desktop notification service on the tests' private session bus (python-dbusmock's
    notification_daemon template) that records every Notify call."""

    def __init__(self):
        import dbus
        import dbusmock

        self.process, self.mock = dbusmock.DBusTestCase.spawn_server_template(
            "notification_daemon", {}, stdout=subprocess.DEVNULL)
        self._interface = dbus.Interface(self.mock, dbusmock.MOCK_IFACE)

    def notices(self):
        """(title, body) of every notification asked for so far, in order."""
        return [(str(args[3]), str(args[4])) for _, args in self._interface.GetMethodCalls("Notify")]

    def close(self):
        self.process.terminate()
        self.process.wait()


@pytest.fixture
def notifications():
    server = NotificationServer()
    yield server
    server.close()
