"""Wayland end-to-end harness for KDE Plasma's compositor: the headless KWin that
tests/e2e/wayland/session.sh --kwin started. KWin binds no key to a command here (it offers no
virtual keyboard to press one with, and the GlobalShortcuts portal needs xdg-desktop-portal-kde):
a run starts as a desktop's own shortcut setting starts it, with the trigger command. Which window
is active comes from KWin's scripting interface. The program, the clipboard helpers and the shared
harness are those of sway.py and tests/e2e/conftest.py."""

import itertools
import os
import signal
import subprocess
import tempfile
from pathlib import Path

from sway import harness, text_field

run = harness.run
wait_until = harness.wait_until

PROGRAM = os.environ.get("VERBASTRA_PROGRAM", "")
KWIN_LOG = Path(os.environ.get("VERBASTRA_KWIN_LOG", "/dev/null"))
_script_names = itertools.count()


def _gdbus(path, method, *args, check=True):
    return run("gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", path, "--method", method,
               *args, check=check, timeout=10)


def active_pid():
    """The process of KWin's active window (None when no window is active), as a KWin script
    prints it into KWin's log."""
    marker = f"verbastra-active-{os.getpid()}-{next(_script_names)}"
    with tempfile.NamedTemporaryFile("w", suffix=".js", delete=False) as script:
        script.write(f'const w = workspace.activeClient; print("{marker}=" + (w ? w.pid : "none"));\n')
    try:
        loaded = _gdbus("/Scripting", "org.kde.kwin.Scripting.loadScript", script.name, marker).stdout
        number = loaded.strip("()\n ,").split()[-1]
        # KWin 5.27 puts the script at /N; later versions at /Scripting/ScriptN.
        if _gdbus(f"/{number}", "org.kde.kwin.Script.run", check=False).returncode != 0:
            _gdbus(f"/Scripting/Script{number}", "org.kde.kwin.Script.run")

        def printed():
            for line in KWIN_LOG.read_text(errors="replace").splitlines():
                if f"{marker}=" in line:
                    return line.split(f"{marker}=", 1)[1].strip()
            return None
        wait_until(lambda: printed() is not None, what="KWin script's answer")
        _gdbus("/Scripting", "org.kde.kwin.Scripting.unloadScript", marker)
        answer = printed()
        return None if answer == "none" else int(answer)
    finally:
        Path(script.name).unlink(missing_ok=True)


def trigger(action):
    """What a desktop shortcut bound to `verbastra --run ACTION` does; the command's answer."""
    return subprocess.run([PROGRAM, "--run", action], capture_output=True, text=True, timeout=15)


class KwinTextField(text_field.TextFieldProcess):
    """A GTK 3 text field on KWin's display (see text_field.py); KWin gives a new window the focus."""

    APP_ID = "e2e-target"

    def __init__(self, text):
        super().__init__(text, self.APP_ID, "wayland", wait_until)
        self.wait_ready(text)
        wait_until(lambda: active_pid() == self.pid, what="text field active")

    def select_all(self):
        """Selects the whole text; the field's own word that it did."""
        return self.act(signal.SIGUSR1)
