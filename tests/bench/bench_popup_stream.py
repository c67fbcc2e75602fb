"""A popup run against a server that streams (the user's own server, stand-in on loopback): from the
release of Control+Alt+P to the first words of the answer drawn in the popup, with the server
sending its first words at once and holding the rest back until they are drawn. The first run
after start creates the popup window; later runs find it. Prints figures; asserts none."""

import json
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import App, GtkTarget, PageError, run, wait_for_run_end, wait_until  # noqa: E402
from custom_server import CustomServer  # noqa: E402

LATER_RUNS = 10

# Notes (wall clock, ms) when the popup first shows `original` with the start of its answer, at
# the next frame (the drawing).
WATCH_SCRIPT = """
if (!document.getElementById('root')) return null;  // the window's page is not loaded yet
const original = %s, firstWords = %s;
const box = (id) => document.querySelector(`[aria-labelledby="${id}"]`)?.textContent ?? '';
const shown = () => box('popup-original') === original && box('popup-translated').startsWith(firstWords);
window.__drawnAt = null;
if (shown()) return 'already';
const observer = new MutationObserver(() => {
  if (!shown()) return;
  observer.disconnect();
  requestAnimationFrame(() => (window.__drawnAt = performance.timeOrigin + performance.now()));
});
observer.observe(document, { childList: true, subtree: true, characterData: true });
return 'watching';
"""


def answer_to(text):
    """What the stand-in answers, and its first half (the words it sends at once)."""
    words = f"[{text[::-1]}]".split(" ")
    return " ".join(words), " ".join(words[: (len(words) + 1) // 2])


def watch(app, original, first_words):
    try:
        return app.script("popup", WATCH_SCRIPT % (json.dumps(original), json.dumps(first_words)))
    except PageError:  # no popup window yet
        return None


def arrivals(app):
    """The program's commands as they reached the back end since the last call: (µs, name)."""
    app._sock.sendall(b'{"op":"arrivals"}\n')
    return json.loads(app._reader.readline())["ok"]


def press_popup():
    run("xdotool", "keydown", "ctrl", "alt", "p")
    time.sleep(0.1)
    run("xdotool", "keyup", "p", "alt", "ctrl")
    return time.monotonic()


def popup_run(app, server, field, text, first):
    """Milliseconds from the release of the keys to the first words drawn, and from the release to
    the popup asked to show."""
    _, first_words = answer_to(text)
    successes = app.output().count("[Translate] SUCCESS!")
    field.focus_and_select_all()
    arrivals(app)  # forget earlier invocations
    if not first:
        assert watch(app, text, first_words) == "watching"
    server.hold_rest()
    released = press_popup()
    if first:
        # The run creates the window: watch as soon as its page can run a script.
        state = wait_until(lambda: watch(app, text, first_words), interval=0.002, what="popup page")
        if state == "already":
            raise SystemExit("popup stream bench: the words came before the watch could start")
    drawn_wall = wait_until(lambda: app.script("popup", "return window.__drawnAt;"), interval=0.005,
                            what="first words drawn") / 1000.0
    server.release_rest()
    wait_for_run_end(app, successes)
    wall_minus_monotonic = time.time() - time.monotonic()
    shown_at = [at / 1e6 for at, cmd in arrivals(app) if cmd == "show_popup"][0]
    return (drawn_wall - wall_minus_monotonic - released) * 1000, (shown_at - released) * 1000


def main():
    server = CustomServer(stream=True)
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    app = None
    field = None
    try:
        # The settings file where the program reads it (App sets its data folder under `home`).
        settings = home / "data" / "com.verbastra.app" / "settings.json"
        settings.parent.mkdir(parents=True)
        settings.write_text(json.dumps({"settings": {
            "provider": "custom", "customBaseURL": server.base_url, "customModel": "tiny-model", "model": "tiny-model"}}))
        app = App(home)
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 2, what="shortcuts")
        field = GtkTarget("stream bench text zero")
        first, first_show = popup_run(app, server, field, "stream bench text zero", first=True)
        later = []
        for i in range(1, LATER_RUNS + 1):
            text = f"stream bench text number {i}"
            run("xdotool", "windowactivate", "--sync", str(field.window))
            run("xdotool", "key", "--clearmodifiers", "ctrl+a")
            run("xdotool", "type", "--clearmodifiers", text)
            wait_until(lambda: field.text() == text, what="field typed")
            later.append(popup_run(app, server, field, text, first=False))
        drawn = [d for d, _ in later]
        shown = [s for _, s in later]
        print(f"popup stream: key release to the first words drawn, the server streaming them at once: "
              f"first run after start {first:.0f} ms (popup window made; {first_show:.0f} ms to show_popup), "
              f"later runs median {statistics.median(drawn):.0f} ms over {len(drawn)} "
              f"(min {min(drawn):.0f}, max {max(drawn):.0f}; includes the run's 400 ms wait for the copy), "
              f"of which key release to show_popup median {statistics.median(shown):.0f} ms")
    finally:
        server.release_rest()
        if field:
            field.close()
        if app:
            app.stop()
        server.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
