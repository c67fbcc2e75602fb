"""The shortcuts outlive the window whose page holds them: after a popup run made the popup and
loading windows, closing windows with their close button (in any order, as long as the program
runs) leaves Control+Alt+T working, without the tray reopening the settings window."""

import pytest

from conftest import (PageError, close_like_a_user, press_like_a_person, started, translated, wait_for_run_end,
                      wait_until, windows_named)

TITLES = {"settings": "Verbastra", "popup": "Translation"}


def page_gone(app, label):
    try:
        app.script(label, "return null;")
    except PageError as error:
        return str(error) == f"no window {label}"
    return False


@pytest.mark.parametrize("closed", [("settings",), ("popup", "settings"), ("settings", "popup")])
def test_shortcut_works_after_its_window_is_closed(start_app, stub, target, closed):
    stub.reply(200, translated)
    app = started(start_app)
    text = target("good morning")

    # A popup run makes the popup and loading windows; its end renews the settings page's bindings,
    # so the settings page holds the shortcuts when it is closed.
    text.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")
    press_like_a_person("ctrl", "alt", "p")
    wait_until(lambda: windows_named(TITLES["popup"], app.process.pid), what="popup window")
    wait_for_run_end(app, successes)

    for label in closed:
        window = wait_until(lambda: windows_named(TITLES[label], app.process.pid), what=f"{label} window")[0]
        close_like_a_user(window)
        wait_until(lambda: page_gone(app, label), what=f"{label} window closed")
    assert app.process.poll() is None

    text.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<good morning|en|T>", timeout=15, what="the translation pasted")
    wait_until(lambda: app.output().count("[Translate] SUCCESS!") == successes + 1, what="the run's end")
