"""Runs started from outside the keyboard: `verbastra --run ACTION`, as a desktop's own shortcut
settings or a script start them, against the running program or with none running yet."""

import json
import os
import subprocess

import pytest

from conftest import PROGRAM, active_window, started, translated, wait_for_run_end, wait_until, windows_named

ENHANCE_OFF = ("verbastra: the enhance shortcut is turned off: turn on Enhance Mode in Verbastra's settings "
               "(Shortcuts tab)")


def trigger(*args):
    """A start as the desktop's shortcut makes it. Without a display: handing over needs none."""
    env = {name: value for name, value in os.environ.items() if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    return subprocess.run([str(PROGRAM), *args], env=env, capture_output=True, text=True, timeout=20)


@pytest.mark.parametrize("args, status, stdout_has, stderr_first", [
    (("--run", "bogus"), 2, None, 'verbastra: unknown action "bogus" (use translate, popup or enhance)'),
    (("--run",), 2, None, "verbastra: --run needs an action: translate, popup or enhance"),
    (("--bogus",), 2, None, "verbastra: unknown option --bogus"),
    (("--help",), 0, ["--minimized", "--run ACTION", "translate (", "popup (", "enhance (", "--version", "--help"],
     None),
    (("--version",), 0, ["verbastra "], None),
])
def test_the_command_line_is_answered_without_a_display(args, status, stdout_has, stderr_first):
    result = trigger(*args)
    assert result.returncode == status, result.stderr
    if stderr_first:
        lines = result.stderr.splitlines()
        assert lines[0] == stderr_first
        assert lines[1].startswith("Usage: verbastra")
        assert result.stdout == ""
    for text in stdout_has or []:
        assert text in result.stdout


def test_run_translate_replaces_the_selection_and_leaves_the_focus(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app, {"targetLang": "de"})
    text = target("good morning")
    text.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")

    result = trigger("--run", "translate")
    assert result.returncode == 0, result.stderr
    wait_until(lambda: text.text() == "<good morning|de|T>", what="selection replaced")
    assert active_window() == text.window
    assert len(stub.translations()) == 1
    wait_for_run_end(app, successes)


def test_run_popup_shows_the_record(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app)
    text = target("good evening")
    text.focus_and_select_all()

    assert trigger("--run", "popup").returncode == 0
    wait_until(lambda: windows_named("Translation", app.process.pid), what="popup")
    wait_until(lambda: "<good evening|en|T>" in app.script("popup", "return document.body.innerText;"),
               what="the record in the popup")
    assert text.text() == "good evening"


def test_run_enhance_while_it_is_off_is_refused(start_app, stub, target):
    app = started(start_app)
    text = target("leave me")
    text.focus_and_select_all()

    result = trigger("--run", "enhance")
    assert result.returncode == 1
    assert result.stderr.strip() == ENHANCE_OFF
    assert text.text() == "leave me"
    assert stub.translations() == []
    assert app.process.poll() is None


def test_run_without_a_running_program_starts_it_hidden_and_runs_once_ready(start_app, app_home, stub, target):
    stub.reply(200, translated)
    settings_file = app_home / "data" / "com.verbastra.app" / "settings.json"
    settings_file.parent.mkdir(parents=True)
    settings_file.write_text(json.dumps({"settings": {"targetLang": "fr"}}))
    text = target("good night")
    text.focus_and_select_all()

    app = start_app(args=("--run", "translate"))
    # The saved target language: the run waited for the settings, not only for the shortcut.
    wait_until(lambda: text.text() == "<good night|fr|T>", timeout=30, what="selection replaced")
    assert active_window() == text.window
    assert windows_named("Verbastra", app.process.pid) == []
    assert app.process.poll() is None


@pytest.mark.parametrize("argument, error", [("'bogus'", 'unknown action "bogus"'), ("7", "InvalidArgs")])
def test_the_run_method_refuses_what_is_not_an_action(app, argument, error):
    result = subprocess.run(["gdbus", "call", "--session", "--dest", "com.verbastra.app", "--object-path",
                             "/com/verbastra/app", "--method", "com.verbastra.app.Trigger.Run", argument],
                            capture_output=True, text=True, timeout=20)
    assert result.returncode != 0
    assert error in result.stderr
    assert app.process.poll() is None
