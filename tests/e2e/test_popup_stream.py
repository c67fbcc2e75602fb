"""A popup run against the user's own server, in the real program: a server that streams shows its
first words in the popup before it has sent the rest, then the whole answer; one that answers in
one piece still fills the popup; Escape stops a stream and leaves what arrived on show."""

import time

import pytest

from conftest import clipboard_text, press_like_a_person, run, started, wait_for_run_end, wait_until, windows_named
from custom_server import CustomServer

BOXES_SCRIPT = """
const box = (id) => document.querySelector(`[aria-labelledby="${id}"]`)?.innerText.trim() ?? null;
return { original: box('popup-original'), translated: box('popup-translated'),
         failure: document.querySelector('[role="alert"]')?.innerText.trim() ?? null,
         copyDisabled: document.querySelector('.popup-copy')?.disabled ?? null };
"""

SELECTION = "one two three four five six"
ANSWER = "[xis evif ruof eerht owt eno]"
FIRST_HALF = "[xis evif ruof"


def custom(base_url):
    return {"provider": "custom", "customBaseURL": base_url, "customModel": "tiny-model", "model": "tiny-model"}


def run_chat(server):
    """The request of the run: the settings window may ask the server something of its own too."""
    return next(chat for chat in reversed(server.chats()) if SELECTION in str(chat["body"]["messages"]))


def popup(app):
    try:
        return app.script("popup", BOXES_SCRIPT) or {}
    except Exception:  # the window or its page is not there yet
        return {}


@pytest.fixture
def server():
    made = CustomServer(stream=True)
    yield made
    made.close()


def test_the_popup_shows_the_first_words_before_the_server_sends_the_rest(start_app, target, server):
    app = started(start_app, custom(server.base_url))
    text = target(SELECTION)
    server.hold_rest()
    successes = app.output().count("[Translate] SUCCESS!")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "p")

    wait_until(lambda: popup(app).get("translated") == FIRST_HALF, timeout=15, what="first half in the popup")
    # The server still holds the rest back: what the popup shows came while the answer streamed.
    assert "done" not in run_chat(server)
    assert run_chat(server)["body"]["stream"] is True
    shown = popup(app)
    assert shown["original"] == SELECTION
    assert shown["copyDisabled"] is True
    assert windows_named("Translation", app.process.pid)

    server.release_rest()
    wait_until(lambda: popup(app).get("translated") == ANSWER, what="whole answer in the popup")
    wait_for_run_end(app, successes)
    assert popup(app)["copyDisabled"] is False
    assert popup(app)["failure"] is None
    assert clipboard_text() == ANSWER
    assert text.text() == SELECTION


def test_a_server_that_ignores_stream_still_fills_the_popup(start_app, target):
    server = CustomServer(stream=False)
    try:
        app = started(start_app, custom(server.base_url))
        text = target(SELECTION)
        text.focus_and_select_all()
        press_like_a_person("ctrl", "alt", "p")
        wait_until(lambda: popup(app).get("translated") == ANSWER, what="answer in the popup")
        assert run_chat(server)["body"]["stream"] is True
        wait_until(lambda: clipboard_text() == ANSWER, what="answer on the clipboard")
    finally:
        server.close()


def test_escape_stops_the_stream_and_leaves_what_arrived(start_app, target, server):
    app = started(start_app, custom(server.base_url))
    text = target(SELECTION)
    server.hold_rest()
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "p")
    wait_until(lambda: popup(app).get("translated") == FIRST_HALF, timeout=15, what="first half in the popup")

    run("xdotool", "key", "Escape")
    wait_until(lambda: "[Translate] Cancelled by user" in app.output(), what="run cancelled")
    wait_until(lambda: popup(app).get("failure") == "Cancelled", what="popup told")
    server.release_rest()
    time.sleep(0.5)
    # The rest, sent after the cancel, never reaches the popup or the clipboard.
    assert popup(app)["translated"] == FIRST_HALF
    assert clipboard_text() != ANSWER
