"""The whole run on a Wayland desktop (headless sway): the compositor's shortcut starts the
trigger command, the program copies the selection of a Wayland-native GTK text field or takes a
terminal's, asks a loopback stand-in, and pastes the answer back, with the user's window keeping
the focus throughout."""

import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

from custom_server import CustomServer
from sway import (WaylandTextField, clipboard_text, click, focus, focused_pid, harness, page_text, page_visible,
                  press_trigger, set_clipboard, started, translated, views_of, wait_for_run_end, wait_until)
from terminal_recorder import PRINTED, RECORDER, TerminalRecords

pytestmark = pytest.mark.skipif(not os.environ.get("VERBASTRA_SWAY_SESSION"),
                                reason="runs in the session tests/e2e/wayland/session.sh starts")

# Text of the popup's two boxes and header as the page draws them.
BOXES_SCRIPT = """
const box = (id) => document.querySelector(`[aria-labelledby="${id}"]`)?.innerText.trim() ?? null;
return { header: document.querySelector("header")?.innerText.trim() ?? null,
         original: box('popup-original'), translated: box('popup-translated') };
"""
LOADING_SCRIPT = "return document.querySelector('main')?.textContent ?? null;"
CANCEL_SCRIPT = """
const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim().startsWith('Cancel'));
if (!button || button.disabled) return false;
button.click();
return true;
"""


@pytest.fixture
def target():
    yield from harness.targets_of(WaylandTextField)


@pytest.fixture
def chat_server():
    server = CustomServer(models=("tiny-model",))
    yield server
    server.close()


@pytest.mark.parametrize("provider", ["hosted", "custom"])
def test_shortcut_replaces_the_selection_and_the_window_keeps_the_focus(start_app, stub, chat_server, target,
                                                                          provider):
    stub.reply(200, translated)
    if provider == "hosted":
        settings, expected = {"targetLang": "de"}, "<good morning|de|T>"
    else:
        settings = {"provider": "custom", "customBaseURL": chat_server.base_url, "customModel": "tiny-model",
                    "model": "tiny-model", "targetLang": "de"}
        expected = "[gninrom doog]"
    app = started(start_app, settings)
    if provider == "custom":
        # The settings window tries the server once at start: not part of a run.
        wait_until(lambda: "[API Test]" in app.output(), what="start-up key test")
        chat_server.requests.clear()
    field = target("good morning")
    field.focus_and_select_all()

    successes = app.output().count("[Translate] SUCCESS!")
    press_trigger("t")
    wait_until(lambda: field.text() == expected, what="selection replaced")
    assert focused_pid() == field.pid
    if provider == "hosted":
        assert [r["body"]["text"] for r in stub.translations()] == ["good morning"]
    else:
        asked = [r for r in chat_server.requests if r["method"] == "POST"]
        assert len(asked) == 1 and asked[0]["body"]["messages"][-1]["content"].endswith("good morning")

    # The next press after the run's end is a run of its own.
    wait_for_run_end(app, successes)
    field.focus_and_select_all()
    press_trigger("t")
    again = "<<good morning|de|T>|de|T>" if provider == "hosted" else "[]good morning[]"
    wait_until(lambda: field.text() == again, what="second run replaced the selection")
    assert focused_pid() == field.pid


def test_popup_run_shows_the_record_and_leaves_the_text(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app)
    field = target("good morning")
    field.focus_and_select_all()

    press_trigger("p")
    wait_until(lambda: views_of(app.process.pid, "Translation"), what="popup window")
    wait_until(lambda: (page_text(app, "popup", BOXES_SCRIPT) or {}).get("translated") == "<good morning|en|T>",
               what="record in the popup")
    assert page_text(app, "popup", BOXES_SCRIPT) == {
        "header": "Auto-detect → English", "original": "good morning", "translated": "<good morning|en|T>"}
    wait_until(lambda: clipboard_text() == "<good morning|en|T>", what="result on the clipboard")
    assert field.text() == "good morning"

    assert click(app, "popup", "Close")
    wait_until(lambda: not views_of(app.process.pid, "Translation"), what="popup hidden")


def test_loading_window_stays_out_of_the_way_and_cancels_a_slow_run(start_app, stub, target):
    stub.reply(200, translated, delay=6.0)
    app = started(start_app)
    field = target("keep this")
    field.focus_and_select_all()

    press_trigger("t")
    wait_until(lambda: len(stub.translations()) == 1, what="request under way")
    wait_until(lambda: page_visible(app, "loading"), what="loading window shown")
    wait_until(lambda: "Cancel" in (page_text(app, "loading", LOADING_SCRIPT) or ""), what="cancel offered")
    assert (page_text(app, "loading", LOADING_SCRIPT) or "").startswith("Translating")
    # An overlay, not a window: the compositor's focus and window list stay the user's.
    assert focused_pid() == field.pid

    assert app.script("loading", CANCEL_SCRIPT)
    wait_until(lambda: "[Translate] Cancelled by user" in app.output(), what="run cancelled")
    wait_until(lambda: not page_visible(app, "loading"), what="loading window hidden")
    assert focused_pid() == field.pid
    time.sleep(0.5)
    assert field.text() == "keep this"
    assert "[Translate] SUCCESS!" not in app.output()


def test_nothing_selected_changes_nothing(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app)
    field = target("untouched text")
    field.focus_and_deselect()
    set_clipboard("what the user copied before")

    press_trigger("t")
    wait_until(lambda: "No text selected" in app.output(), what="the run's failure")
    time.sleep(0.5)
    assert field.text() == "untouched text"
    assert clipboard_text() == "what the user copied before"
    assert stub.translations() == []
    assert focused_pid() == field.pid


@pytest.mark.parametrize("restore", [True, False])
def test_replace_gives_the_clipboard_back_when_asked(start_app, stub, target, restore):
    stub.reply(200, translated)
    app = started(start_app, {"restoreClipboard": restore})
    field = target("good morning")
    set_clipboard("held before the run")
    field.focus_and_select_all()

    press_trigger("t")
    wait_until(lambda: field.text() == "<good morning|en|T>", what="selection replaced")
    if restore:
        wait_until(lambda: clipboard_text() == "held before the run", what="clipboard given back")
        assert "[Translate] Clipboard restored after the paste" in app.output()
    else:
        time.sleep(0.5)
        assert clipboard_text() == "<good morning|en|T>"
        assert "Clipboard restored" not in app.output()


class FootTerminal(TerminalRecords):
    """foot running the recorder, found in the compositor's tree by its process. Its application
    id stays foot's own: that is what tells the program it is a terminal."""

    TITLE = "e2e-terminal"

    def __init__(self, home: Path):
        self.records = home / "foot-records.jsonl"
        self.records.write_text("")
        script = home / "recorder.py"
        script.write_text(RECORDER)
        # Its own empty configuration: the tests rely on foot's default key bindings.
        env = dict(os.environ, XDG_CONFIG_HOME=str(home / "foot-config"))
        self.process = subprocess.Popen(
            ["foot", "--title", self.TITLE, sys.executable, str(script),
             str(self.records), PRINTED],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.pid = self.process.pid
        window = wait_until(lambda: views_of(self.pid), what="foot window")[0]
        assert window["app_id"] == "foot"
        wait_until(self.ready, what="recorder ready")

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@pytest.fixture
def foot(app_home):
    if not shutil.which("foot"):
        pytest.skip("foot is not installed (scripts/setup --test installs it)")
    terminal = FootTerminal(app_home)
    yield terminal
    terminal.close()


def test_terminal_selection_is_translated_and_pasted_without_a_signal(start_app, stub, foot):
    stub.reply(200, translated)
    app = started(start_app)
    set_clipboard("copied before")
    focus(foot.pid)
    # The printed line, selected: with no pointer in this session, its text goes on the primary
    # selection the way foot puts a selection there.
    set_clipboard(PRINTED, primary=True)

    press_trigger("t")
    wait_until(lambda: f"<{PRINTED}|en|T>" in foot.typed(), what="translation typed into the program")
    time.sleep(0.3)
    assert foot.signals() == []
    assert foot.typed() == f"<{PRINTED}|en|T>"
    assert [r["body"]["text"].strip() for r in stub.translations()] == [PRINTED]
    assert "[Translate] Terminal replace OK" in app.output()
    assert focused_pid() == foot.pid
