"""Screenshots of the popup and loading windows in each of their states. `shots(app)` drives a
started test build (the hosted-service stand-in listening) and yields (png stem, window label)
each time a window shows the state to capture."""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import close_like_a_user, wait_until, windows_named  # noqa: E402

TWO_LINE_RECORD = {
    "original": "Guten Morgen! Könnten Sie mir bitte die Unterlagen\nbis Freitag schicken?",
    "translated": "Good morning! Could you please send me the documents\nby Friday?",
    "sourceLang": "de",
    "targetLang": "en",
}


def _text(app, window, selector="main"):
    try:
        return app.script(window, f"return document.querySelector({json.dumps(selector)})?.textContent ?? null;")
    except Exception:  # the window or its page is not there yet
        return None


def _emit(app, window, event, payload=None):
    app.invoke(window, "plugin:event|emit", {"event": event, "payload": payload})


def _click(app, window, name):
    app.script(window, f"""
        [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === {json.dumps(name)})?.click();
        return null;
    """)


def _fresh_popup(app):
    """A popup window whose page has just started: it waits for a record for 3 s."""
    for window in windows_named("Translation", app.process.pid):
        close_like_a_user(window)
    wait_until(lambda: not windows_named("Translation", app.process.pid), what="old popup gone")
    app.invoke("settings", "show_popup")
    wait_until(lambda: windows_named("Translation", app.process.pid), what="popup window")
    wait_until(lambda: "Loading..." in (_text(app, "popup") or ""), what="popup waiting")


def shots(app):
    _fresh_popup(app)
    yield ("popup-waiting", "popup")

    wait_until(lambda: "No translation data" in (_text(app, "popup") or ""), timeout=10, what="popup empty")
    yield ("popup-empty", "popup")

    # A run whose answer streams: the original at once, then the answer as it arrives.
    arriving = {**TWO_LINE_RECORD, "translated": "", "run": "screenshots", "phase": "arriving"}
    _emit(app, "popup", "translation-result", arriving)
    wait_until(lambda: "Translating..." in (_text(app, "popup") or ""), what="popup awaiting the first words")
    yield ("popup-stream-waiting", "popup")

    half = "Good morning! Could you please send"
    _emit(app, "popup", "translation-result", {**arriving, "translated": half})
    wait_until(lambda: half in (_text(app, "popup") or ""), what="popup with the first words")
    yield ("popup-streaming", "popup")

    broken = "The answer broke off: the connection ended before the answer was complete"
    _emit(app, "popup", "translation-result", {**arriving, "translated": half, "phase": "failed", "error": broken})
    wait_until(lambda: broken in (_text(app, "popup") or ""), what="popup with a broken answer")
    yield ("popup-stream-broken", "popup")

    _emit(app, "popup", "translation-result", TWO_LINE_RECORD)
    wait_until(lambda: "by Friday?" in (_text(app, "popup") or ""), what="popup record")
    yield ("popup-record", "popup")

    _click(app, "popup", "Copy Result")
    wait_until(lambda: "Copied!" in (_text(app, "popup", "footer") or ""), what="copied")
    yield ("popup-copied", "popup")
    app.invoke("settings", "hide_popup")

    app.invoke("settings", "show_loading", {"x": None, "y": None})
    wait_until(lambda: (_text(app, "loading") or "").startswith("Translating"), what="loading window")
    _emit(app, "loading", "loading-status", {"status": "loading", "isEnhancing": False})
    wait_until(lambda: (_text(app, "loading") or "").startswith("Translating.."), what="two dots")
    yield ("loading-translating", "loading")

    wait_until(lambda: "Cancel (Esc)" in (_text(app, "loading") or ""), timeout=5, what="count and cancel")
    yield ("loading-cancel", "loading")

    _emit(app, "loading", "loading-status", {"status": "loading", "isEnhancing": True})
    wait_until(lambda: (_text(app, "loading") or "").startswith("Enhancing"), what="enhancing")
    yield ("loading-enhancing", "loading")

    _emit(app, "loading", "loading-status", {"status": "done"})
    wait_until(lambda: _text(app, "loading") == "✓Done!", what="done")
    yield ("loading-done", "loading")

    _emit(app, "loading", "loading-status", {"status": "error"})
    wait_until(lambda: _text(app, "loading") == "✗Error", what="error")
    yield ("loading-error", "loading")
    app.invoke("settings", "hide_loading")
