"""Windows on demand, the foreground application and the tray menu."""

import subprocess

import pytest

from conftest import (active_window, close_like_a_user, run, wait_until, window_geometry, window_manager_caught_up,
                      windows_named, xprop)
from tray import TrayMenu


def test_popup_is_created_on_first_show_and_kept(app):
    assert app.invoke("settings", "hide_popup") is None
    assert windows_named("Translation", app.process.pid, visible_only=False) == []

    app.invoke("settings", "show_popup")
    popup = wait_until(lambda: windows_named("Translation", app.process.pid), what="popup")[0]
    _, _, w, h = window_geometry(popup)
    assert (w, h) == (420, 450)
    wait_until(lambda: "_NET_WM_STATE_ABOVE" in xprop(popup, "_NET_WM_STATE"), what="popup above others")
    wait_until(lambda: active_window() == popup, what="popup focused")
    app.wait_page_ready("popup")

    app.invoke("settings", "hide_popup")
    wait_until(lambda: windows_named("Translation", app.process.pid) == [], what="popup hidden")
    app.invoke("settings", "show_popup")
    assert wait_until(lambda: windows_named("Translation", app.process.pid), what="popup shown again") == [popup]


def test_loading_window_never_takes_the_focus(app):
    settings = windows_named("Verbastra", app.process.pid)[0]
    wait_until(lambda: active_window() == settings, what="settings focused")

    app.invoke("settings", "show_loading", {"x": None, "y": None})
    loading = wait_until(lambda: [w for w in windows_named("Verbastra", app.process.pid) if w != settings],
                         what="loading window")[0]
    _, _, w, h = window_geometry(loading)
    assert (w, h) == (120, 36)
    state = wait_until(lambda: xprop(loading, "_NET_WM_STATE") if "ABOVE" in xprop(loading, "_NET_WM_STATE") else "",
                       what="loading window state")
    assert "_NET_WM_STATE_ABOVE" in state and "_NET_WM_STATE_SKIP_TASKBAR" in state
    assert "_NET_FRAME_EXTENTS(CARDINAL) = 0, 0, 0, 0" in xprop(loading, "_NET_FRAME_EXTENTS")
    window_manager_caught_up()
    assert active_window() == settings

    app.invoke("settings", "hide_loading")
    wait_until(lambda: loading not in windows_named("Verbastra", app.process.pid), what="loading hidden")
    app.invoke("settings", "show_loading", {"x": 100.7, "y": 200.2})
    wait_until(lambda: loading in windows_named("Verbastra", app.process.pid), what="loading shown again")
    wait_until(lambda: window_geometry(loading)[:2] == (100, 200), what="loading moved")
    window_manager_caught_up()
    assert active_window() == settings


def test_target_app_names_the_foreign_application_in_front(app):
    with pytest.raises(Exception, match="^No target app$"):
        app.invoke("settings", "get_target_app")
    with pytest.raises(Exception, match="^No previous app saved$"):
        app.invoke("settings", "save_active_app")

    xterm = subprocess.Popen(["xterm", "-title", "e2e-xterm"])
    try:
        window = wait_until(lambda: (windows_named("e2e-xterm") or [None])[0], what="xterm")
        run("xdotool", "windowactivate", "--sync", str(window))
        assert app.invoke("settings", "get_target_app") == "xterm"

        settings = windows_named("Verbastra", app.process.pid)[0]
        run("xdotool", "windowactivate", "--sync", str(settings))
        wait_until(lambda: active_window() == settings, what="settings in front")
        assert app.invoke("settings", "get_target_app") == "xterm"
        assert app.invoke("settings", "save_active_app") == "xterm"
    finally:
        xterm.kill()
        xterm.wait()


def test_tray_menu_settings_and_quit(app):
    menu = wait_until(lambda: _tray(app.process.pid), what="tray menu on D-Bus")
    assert [label for _, label in menu.items()] == ["Settings", "Quit"]

    settings = windows_named("Verbastra", app.process.pid)[0]
    app.invoke("settings", "show_popup")  # keeps the program alive once settings is closed
    close_like_a_user(settings)
    wait_until(lambda: windows_named("Verbastra", app.process.pid) == [], what="settings closed")
    menu.click("Settings")
    again = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings again")[0]
    assert window_geometry(again)[2:] == (850, 500)

    menu.click("Quit")
    assert app.wait_exit() == 0


def _tray(pid):
    try:
        return TrayMenu(pid)
    except LookupError:
        return None


def test_loading_window_takes_a_click_without_the_focus(app):
    settings = windows_named("Verbastra", app.process.pid)[0]
    app.invoke("settings", "show_loading")
    loading = wait_until(lambda: [w for w in windows_named("Verbastra", app.process.pid) if w != settings],
                         what="loading window")[0]
    app.wait_page_ready("loading")
    # The cancel button shows from the second second of loading on.
    wait_until(lambda: app.script("loading", "return !!document.querySelector('button');"), what="cancel button")
    x, y, _, _ = window_geometry(loading)
    button = app.script("loading", """
        const r = document.querySelector('button').getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    """)
    run("xdotool", "mousemove", str(int(x + button[0])), str(int(y + button[1])), "click", "1")
    wait_until(lambda: "[App] Cancel event received" in app.output(), what="cancel from the loading window")
    assert active_window() == settings
