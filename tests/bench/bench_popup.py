"""From "show_popup" to the popup drawing the run's record, in real popup runs (real shortcut, real
GTK text field, the hosted-service stand-in): the first run after start, whose run creates the
popup window, and later runs, whose popup exists. Prints figures; asserts none."""

import json
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import App, GtkTarget, PageError, run, wait_until  # noqa: E402
from hosted_stub import HostedStub  # noqa: E402

LATER_RUNS = 10

# Notes when the translated box first shows `expected`, at the next frame (the drawing).
WATCH_SCRIPT = """
if (!document.getElementById('root')) return null;  // the window's page is not loaded yet
const expected = %s;
const shown = () => document.querySelector('[aria-labelledby="popup-translated"]')?.textContent === expected;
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


def arrivals(app):
    app._sock.sendall(b'{"op":"arrivals"}\n')
    return json.loads(app._reader.readline())["ok"]


def watch(app, expected):
    try:
        return app.script("popup", WATCH_SCRIPT % json.dumps(expected))
    except PageError:  # no popup window yet
        return None


def popup_run(app, field, expected, first):
    """Milliseconds from the "show_popup" arrival to the record drawn."""
    field.focus_and_select_all()
    arrivals(app)  # forget earlier invocations
    if not first:
        assert watch(app, expected) == "watching"
    run("xdotool", "keydown", "ctrl", "alt", "p")
    time.sleep(0.1)
    run("xdotool", "keyup", "p", "alt", "ctrl")
    if first:
        # The run creates the window: watch as soon as its page can run a script.
        state = wait_until(lambda: watch(app, expected), interval=0.002, what="popup page")
        if state == "already":
            raise SystemExit("popup bench: the record came before the watch could start")
    drawn_wall = wait_until(lambda: app.script("popup", "return window.__drawnAt;"), what="record drawn") / 1000.0
    wall_minus_monotonic = time.time() - time.monotonic()
    shown_at = [at / 1e6 for at, cmd in arrivals(app) if cmd == "show_popup"][-1]
    return (drawn_wall - wall_minus_monotonic - shown_at) * 1000


def main():
    stub = HostedStub()
    stub.reply(200, lambda body: {"translatedText": f"popup bench: {body['text']}", "provider": "stub"})
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    app = App(home)
    field = None
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 2, what="shortcuts")
        field = GtkTarget("bench text 0")
        first = popup_run(app, field, "popup bench: bench text 0", first=True)
        later = []
        for i in range(1, LATER_RUNS + 1):
            text = f"bench text {i}"
            run("xdotool", "windowactivate", "--sync", str(field.window))
            run("xdotool", "key", "--clearmodifiers", "ctrl+a")
            run("xdotool", "type", "--clearmodifiers", text)
            wait_until(lambda: field.text() == text, what="field typed")
            later.append(popup_run(app, field, f"popup bench: {text}", first=False))
        print(f"popup: show_popup to the record drawn: first run after start {first:.0f} ms (window and page made), "
              f"later runs median {statistics.median(later):.0f} ms over {len(later)} "
              f"(min {min(later):.0f}, max {max(later):.0f}; includes the run's 300 ms wait)")
    finally:
        if field:
            field.close()
        app.stop()
        stub.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
