"""A shortcut never takes a key from the user's typing: a settings file that names a bare key
starts the program on the default, and the facility refuses such keys to any page."""

import re

import pytest

from conftest import PageError, run, started, wait_until


def test_a_saved_bare_key_falls_back_to_the_default_and_typing_is_left_alone(start_app, stub, target):
    app = started(start_app, {"shortcut": "A", "popupShortcut": "Control+Alt+Delete"})
    wait_until(lambda: "[Settings] Refused saved shortcut A " in app.output()
               and "[Settings] Refused saved shortcut Control+Alt+Delete " in app.output(),
               what="both refusals in the console")
    wait_until(lambda: app.invoke("settings", "plugin:global-shortcut|is_registered",
                                  {"shortcut": "CommandOrControl+Alt+T"}), what="the default registered")
    assert app.invoke("settings", "plugin:global-shortcut|is_registered", {"shortcut": "A"}) is False

    field = target("")
    run("xdotool", "windowactivate", "--sync", str(field.window))
    run("xdotool", "type", "--delay", "50", "banana")
    wait_until(lambda: field.text() == "banana", what="typing reaches the application")
    assert stub.translations() == []


@pytest.mark.parametrize("accelerator", ["A", "space", "Shift+B", "Control+Alt+Delete"])
def test_the_facility_refuses_what_would_take_typing(app, accelerator):
    with pytest.raises(PageError, match=f"^Failed to register shortcut {re.escape(accelerator)}: "):
        app.invoke("settings", "plugin:global-shortcut|register",
                   {"shortcuts": [accelerator], "handler": {"__channel__": 1}})
    assert app.invoke("settings", "plugin:global-shortcut|is_registered", {"shortcut": accelerator}) is False
