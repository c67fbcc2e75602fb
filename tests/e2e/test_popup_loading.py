"""The popup and loading windows with the real program: a popup run's record shown (the first
one after start included), copy and close, the loading window's labels, and Escape cancelling a
slow run while the user's application keeps the focus."""

import json
import re
import subprocess
from pathlib import Path

import pytest

from conftest import (GtkTarget, active_window, click, clipboard_text, close_like_a_user, combination_free,
                      held_keys, press_like_a_person, run, set_clipboard, started, targets_of, translated,
                      wait_for_run_end, wait_until, windows_named)

# Text of the two boxes as the page draws them (innerText follows the layout, so line breaks
# that the page shows as blanks read as blanks).
BOXES_SCRIPT = """
const box = (id) => document.querySelector(`[aria-labelledby="${id}"]`)?.innerText.trim() ?? null;
return { header: document.querySelector("header")?.innerText.trim() ?? null,
         original: box('popup-original'), translated: box('popup-translated') };
"""
LOADING_SCRIPT = "return document.querySelector('main')?.textContent ?? null;"


def page_text(app, window, script):
    try:
        return app.script(window, script)
    except Exception:  # the window or its page is not there yet
        return None


class EscapeCountingTarget(GtkTarget):
    """A GTK text field that also counts the Escape presses it receives."""

    SCRIPT = r'''
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk, GLib
w = Gtk.Window(title="e2e-target")
e = Gtk.Entry()
e.set_text(sys.argv[1])
w.add(e)
w.set_default_size(400, 60)
escapes = [0]
def on_key(widget, event):
    if event.keyval == Gdk.KEY_Escape:
        escapes[0] += 1
    return False
w.connect("key-press-event", on_key)
w.connect("destroy", Gtk.main_quit)
w.show_all()
w.present()
def state():
    return f"{escapes[0]}\t{e.get_text()}"
'''

    def counted(self):
        count, _, text = self.state().partition("\t")
        return int(count), text

    def text(self):
        return self.counted()[1]

    def escapes(self):
        return self.counted()[0]

    def focus(self):
        run("xdotool", "windowactivate", "--sync", str(self.window))
        wait_until(lambda: active_window() == self.window, what="target focused")


@pytest.fixture
def escape_target():
    yield from targets_of(EscapeCountingTarget)


def test_popup_shows_every_run_from_the_first_and_copies_and_closes(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app)
    text = target("good morning")

    # The first popup run after start creates the popup window while the run goes on.
    text.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")
    press_like_a_person("ctrl", "alt", "p")
    wait_until(lambda: windows_named("Translation", app.process.pid), what="popup window")
    wait_until(lambda: (page_text(app, "popup", BOXES_SCRIPT) or {}).get("translated") == "<good morning|en|T>",
               timeout=10, what="first record in the popup")
    assert page_text(app, "popup", BOXES_SCRIPT) == {
        "header": "Auto-detect → English", "original": "good morning", "translated": "<good morning|en|T>"}
    assert "No translation data" not in app.output()
    wait_for_run_end(app, successes)
    assert text.text() == "good morning"

    # A later run replaces it; the translation's line break is shown as a blank.
    stub.replies[:] = [(200, {"translatedText": "first line\nsecond line", "provider": "stub"}, 0)]
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "p")
    wait_until(lambda: (page_text(app, "popup", BOXES_SCRIPT) or {}).get("translated") == "first line second line",
               timeout=10, what="second record in the popup")
    assert clipboard_text() == "first line\nsecond line"

    set_clipboard("something the user copied since")
    assert click(app, "popup", "Copy Result")
    wait_until(lambda: clipboard_text() == "first line\nsecond line", what="translation copied")
    assert "Copied!" in app.script("popup", "return document.querySelector('footer').innerText;")

    assert click(app, "popup", "Close")
    wait_until(lambda: not windows_named("Translation", app.process.pid), what="popup hidden")
    # Hidden, not gone: it keeps its record for the next showing.
    assert page_text(app, "popup", BOXES_SCRIPT)["original"] == "good morning"


def test_escape_cancels_a_slow_run_and_otherwise_reaches_the_application(start_app, stub, escape_target):
    stub.reply(200, translated, delay=6.0)
    app = started(start_app)
    field = escape_target("keep this")

    # Outside a run Escape is the application's.
    field.focus()
    run("xdotool", "key", "Escape")
    wait_until(lambda: field.escapes() == 1, what="Escape before the run")

    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: len(stub.translations()) == 1, what="request under way")
    wait_until(lambda: "Cancel (Esc)" in (page_text(app, "loading", LOADING_SCRIPT) or ""), what="cancel offered")
    assert re.fullmatch(r"Translating\.{0,3}\d+sCancel \(Esc\)", page_text(app, "loading", LOADING_SCRIPT))
    assert active_window() == field.window

    run("xdotool", "key", "Escape")
    wait_until(lambda: "[Translate] Cancelled by user" in app.output(), what="run cancelled")
    wait_until(lambda: (page_text(app, "loading", LOADING_SCRIPT) or "").endswith("Error"), what="loading told")
    assert field.escapes() == 1
    assert held_keys() == []

    # The run is over: Escape is the application's again, and nothing of the run came after.
    run("xdotool", "key", "Escape")
    wait_until(lambda: field.escapes() == 2, what="Escape after the run")
    assert field.text() == "keep this"


def test_loading_window_names_an_enhancement_and_says_done(start_app, stub, target):
    stub.reply(200, translated, delay=1.5)
    app = started(start_app, {"enhanceEnabled": True}, registered=3)
    text = target("make this clearer")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "e")
    wait_until(lambda: (page_text(app, "loading", LOADING_SCRIPT) or "").startswith("Enhancing"), what="enhancing label")
    wait_until(lambda: text.text() == "<make this clearer|en|E>", what="selection enhanced")
    # Hidden after the run, the window still shows how it ended.
    wait_until(lambda: page_text(app, "loading", LOADING_SCRIPT) == "✓Done!", what="done label")


def test_escape_goes_back_when_the_running_window_closes_mid_run(start_app, stub, escape_target):
    stub.reply(200, translated, delay=6.0)
    app = started(start_app)
    settings_window = windows_named("Verbastra", app.process.pid)[0]  # the only window yet
    field = escape_target("keep this too")
    field.focus()
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: len(stub.translations()) == 1, what="request under way")
    wait_until(lambda: "Cancel (Esc)" in (page_text(app, "loading", LOADING_SCRIPT) or ""), what="loading shown")

    # The settings window runs the workflow; closing it ends the run with its page.
    close_like_a_user(settings_window)
    wait_until(lambda: settings_window not in windows_named("Verbastra", app.process.pid), what="settings closed")
    field.focus()
    # The program lets Escape go once the page is gone: then another program may take it. One
    # press then, which the program must not swallow.
    wait_until(lambda: combination_free("Escape"), what="Escape let go")
    run("xdotool", "key", "Escape")
    wait_until(lambda: field.escapes() == 1, what="Escape reaches the application")
    assert field.text() == "keep this too"


def accessible_tree(frame_name, pid, press=None):
    """(role, name, text) of every node under the program's top-level frames called `frame_name`,
    as a screen reader reads them; `press` names a push button to press first. Empty when the
    probe could not read the tree this time."""
    probe = Path(__file__).with_name("atspi_probe.py")
    args = ["/usr/bin/python3", str(probe), str(pid), frame_name] + ([press] if press else [])
    try:
        result = subprocess.run(args, capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return []
    if result.returncode != 0:
        return []
    return [tuple(node) for node in json.loads(result.stdout)]


def test_screen_readers_get_the_texts_and_real_buttons(start_app):
    app = start_app(extra_env={"NO_AT_BRIDGE": "0"})
    app.connect()
    app.wait_page_ready()
    app.invoke("settings", "show_popup")
    app.wait_page_ready("popup")
    record = {"original": "erste Zeile\nzweite Zeile", "translated": "first line\nsecond line",
              "sourceLang": "de", "targetLang": "en"}

    def shown():
        # Sent again until the page, which may not listen yet, shows it.
        app.invoke("popup", "plugin:event|emit", {"event": "translation-result", "payload": record})
        return (page_text(app, "popup", BOXES_SCRIPT) or {}).get("translated") == "first line second line"

    wait_until(shown, interval=0.2, what="record shown")

    def popup_read():
        nodes = accessible_tree("Translation", app.process.pid)
        return nodes if any(text == "first line second line" for _, _, text in nodes) else None

    nodes = wait_until(popup_read, what="popup in the accessibility tree")
    texts = {text for role, _, text in nodes if role == "paragraph"}
    assert {"German → English", "erste Zeile zweite Zeile", "first line second line"} <= texts
    assert {name for role, name, _ in nodes if role == "landmark"} >= {"ORIGINAL", "TRANSLATED"}
    assert {name for role, name, _ in nodes if role == "push button"} == {"Copy Result", "Close"}

    # The loading window (its frame carries the program's name) with its cancel button.
    app.invoke("settings", "show_loading", {"x": None, "y": None})

    def loading_read():
        nodes = accessible_tree("Verbastra", app.process.pid)
        return nodes if any(role == "push button" and name == "Cancel (Esc)" for role, name, _ in nodes) else None

    nodes = wait_until(loading_read, what="loading window in the accessibility tree")
    assert any(role == "paragraph" and text.startswith("Translating") for role, _, text in nodes)

    # A screen reader's "press" works like a click.
    def pressed_close():
        # Pressed again only while the popup is still up (a second press would hide it once more).
        if windows_named("Translation", app.process.pid):
            accessible_tree("Translation", app.process.pid, press="Close")
        return not windows_named("Translation", app.process.pid)

    wait_until(pressed_close, interval=0.5, what="popup closed by its button")


def test_escape_goes_back_when_a_run_ends_after_its_loading_window_was_closed(start_app, stub, escape_target):
    stub.reply(200, translated, delay=3.0)
    app = started(start_app)
    settings_window = windows_named("Verbastra", app.process.pid)[0]  # the only window yet
    field = escape_target("closed loading")
    field.focus()
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: len(stub.translations()) == 1, what="request under way")
    loading = wait_until(lambda: [w for w in windows_named("Verbastra", app.process.pid) if w != settings_window],
                         what="loading window")[0]
    close_like_a_user(loading)
    wait_until(lambda: loading not in windows_named("Verbastra", app.process.pid), what="loading window closed")

    # The run goes on without its window and ends as usual; Escape is the application's again.
    wait_until(lambda: field.text() == "<closed loading|en|T>", what="selection replaced")
    field.focus()
    run("xdotool", "key", "Escape")
    wait_until(lambda: field.escapes() == 1, what="Escape after the run")
