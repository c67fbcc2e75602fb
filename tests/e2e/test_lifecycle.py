"""Start and end of the program: nothing held back is lost on the way out, the login entry
follows "Start at Login", a login start waits in the tray, and the loading window is on top
from its first showing."""

import json
import signal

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


@pytest.mark.parametrize("end", ["tray Quit", "SIGTERM", "closing the last window"])
def test_a_save_still_held_back_is_written_before_the_program_ends(start_app, app_home, end):
    # A file with one member: the page's save after its restore, held back like any change for
    # the auto-save's delay, rewrites it with every member.
    held_back = {"targetLang": "de"}
    path = write_settings(app_home, held_back)
    app = start_app()
    if end == "tray Quit":
        menu = wait_until(lambda: tray_of(app.process.pid), what="tray menu on D-Bus")
        end_it = lambda: menu.click("Quit")
    elif end == "SIGTERM":
        end_it = lambda: app.process.send_signal(signal.SIGTERM)
    else:
        settings = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window")[0]
        end_it = lambda: close_like_a_user(settings)

    wait_until(lambda: "[Settings] Loaded:" in app.output(), interval=0.01, what="restore")
    if stored_settings(path) != held_back:
        pytest.skip("the held-back save ran before the program could be told to end")
    end_it()
    assert app.wait_exit(timeout=10) == 0

    saved = stored_settings(path)
    assert saved["targetLang"] == "de"
    assert saved["soundEnabled"] is True and saved["provider"] == "builtin"
    assert "[AutoSave] Settings saved" in app.output()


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
