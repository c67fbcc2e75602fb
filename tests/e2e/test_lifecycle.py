"""Start and end of the program: nothing held back is lost on the way out, the login entry
follows "Start at Login", a login start waits in the tray, and the loading window is on top
from its first showing."""

import json
import signal
import time

import pytest

from conftest import PROGRAM, close_like_a_user, wait_until, window_geometry, windows_named, xprop
from tray import TrayMenu

ENTRY_NAME = "com.verbastra.app.desktop"
ACCELERATORS = ("CommandOrControl+Alt+T", "CommandOrControl+Alt+P")


def tray_of(pid):
    try:
        return TrayMenu(pid)
    except LookupError:
        return None


def write_settings(home, settings):
    data = home / "data" / "com.verbastra.app"
    data.mkdir(parents=True, exist_ok=True)
    path = data / "settings.json"
    path.write_text(json.dumps({"settings": settings}))
    return path


def stored_settings(path):
    return json.loads(path.read_text())["settings"]


# How long the auto-save holds a change back before writing it.
SAVE_DELAY_S = 0.5


@pytest.mark.parametrize("end", ["tray Quit", "SIGTERM", "closing the last window"])
def test_a_save_still_held_back_is_written_before_the_program_ends(start_app, app_home, end):
    # A file with one member; the page's first save rewrites it with every member. A change made
    # then is held back for the auto-save's delay, and the program is told to end within it.
    path = write_settings(app_home, {"targetLang": "de"})
    app = start_app()
    if end == "tray Quit":
        menu = wait_until(lambda: tray_of(app.process.pid), what="tray menu on D-Bus")
        end_it = lambda: menu.click("Quit")
    elif end == "SIGTERM":
        end_it = lambda: app.process.send_signal(signal.SIGTERM)
    else:
        settings = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window")[0]
        end_it = lambda: close_like_a_user(settings)

    app.connect()
    app.wait_page_ready()
    wait_until(lambda: "provider" in stored_settings(path), what="the first save")
    changed_at = time.monotonic()
    app.script("settings", """
        const select = document.getElementById('settings-target-lang');
        select.value = 'fr';
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return null;
    """)
    held_back = stored_settings(path)["targetLang"] == "de"
    end_it()
    told_after = time.monotonic() - changed_at
    assert held_back and told_after < SAVE_DELAY_S, \
        f"the program was told to end {told_after:.2f} s after the change, too late to find it held back"
    assert app.wait_exit(timeout=10) == 0

    saved = stored_settings(path)
    assert saved["targetLang"] == "fr"
    assert saved["soundEnabled"] is True and saved["provider"] == "builtin"


def test_start_at_login_entry_follows_the_stored_setting(start_app, app_home):
    entry = app_home / "config" / "autostart" / ENTRY_NAME
    write_settings(app_home, {"autoStart": True})
    app = start_app()
    wait_until(entry.exists, what="autostart entry")
    exec_lines = [line for line in entry.read_text().splitlines() if line.startswith("Exec=")]
    assert exec_lines == [f'Exec="{PROGRAM.resolve()}" --minimized']
    app.stop()

    write_settings(app_home, {"autoStart": False})
    again = start_app()
    wait_until(lambda: not entry.exists(), what="autostart entry removed")
    again.connect()
    again.wait_page_ready()
    assert again.invoke("settings", "plugin:autostart|is_enabled") is False


def test_a_login_start_waits_in_the_tray_with_its_shortcuts_ready(start_app):
    app = start_app(args=("--minimized",))
    app.connect()
    app.wait_page_ready()
    for accelerator in ACCELERATORS:
        wait_until(lambda: app.invoke("settings", "plugin:global-shortcut|is_registered", {"shortcut": accelerator}),
                   what=f"{accelerator} registered by the hidden page")
    assert windows_named("Verbastra", app.process.pid) == []

    menu = wait_until(lambda: tray_of(app.process.pid), what="tray menu on D-Bus")
    menu.click("Settings")
    shown = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window shown")
    assert len(shown) == 1
    assert window_geometry(shown[0])[2:] == (850, 480)  # the window of the start, not a new one


@pytest.mark.parametrize("fresh_start", range(3))
def test_loading_window_is_kept_above_from_its_first_showing(app, fresh_start):
    settings = windows_named("Verbastra", app.process.pid)
    app.invoke("settings", "show_loading", {"x": None, "y": None})
    loading = wait_until(lambda: [w for w in windows_named("Verbastra", app.process.pid) if w not in settings],
                         what="loading window")[0]
    wait_until(lambda: "_NET_WM_STATE_ABOVE" in xprop(loading, "_NET_WM_STATE"), timeout=5,
               what="loading window kept above")
