"""The program's own latency in a replace run: from the shortcut's key release to the paste
keystroke, minus the request's time (the run has no fixed waits: it includes the time the text
field takes to answer the copy keystroke).
Runs the real program against a real GTK text field, once with the hosted-service stand-in
(built-in provider) and once with a loopback OpenAI-compatible server that sends no CORS
headers (provider "custom"); then, with "Restore clipboard after replace" on, the time from the
paste keystroke to the clipboard given back."""

import json
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import App, GtkTarget, run, wait_until, windows_named  # noqa: E402
from custom_server import CustomServer  # noqa: E402
from hosted_stub import HostedStub  # noqa: E402

RUNS = 20
RESET_AFTER_RUN = 2.3


def arrivals(app):
    app._sock.sendall(b'{"op":"arrivals"}\n')
    return json.loads(app._reader.readline())["ok"]


def measure(label, requests, expected_after, settings=None, settled="[Shortcut] Successfully registered"):
    """`requests()` gives the server's records of this run; `expected_after(text)` the field's text
    after one run on `text`; runs start once the log shows `settled`."""
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    if settings is not None:
        folder = home / "data" / "com.verbastra.app"
        folder.mkdir(parents=True)
        (folder / "settings.json").write_text(json.dumps({"settings": settings}))
    app = App(home)
    field = None
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 2, what="shortcuts")
        wait_until(lambda: settled in app.output(), what="start-up requests done")
        field = GtkTarget("benchmark text")
        own = []
        text = "benchmark text"
        for _ in range(RUNS):
            field.focus_and_select_all()
            requests().clear()
            arrivals(app)  # forget earlier invocations
            run("xdotool", "keydown", "ctrl", "alt", "t")
            time.sleep(0.15)
            run("xdotool", "keyup", "t", "alt", "ctrl")
            released = time.monotonic()
            text = expected_after(text)
            wait_until(lambda: field.text() == text, what="replaced")
            pastes = [at / 1e6 for at, cmd in arrivals(app) if cmd == "simulate_paste"]
            posts = [r for r in requests() if r["method"] == "POST"]
            first_contact = min(r["at"] for r in requests())
            request_ms = (posts[-1]["done"] - first_contact) * 1000
            own.append((pastes[-1] - released) * 1000 - request_ms)
            time.sleep(RESET_AFTER_RUN)
        print(f"pipeline ({label}): own latency of a replace run (key release to paste keystroke, minus request "
              f"time): median {statistics.median(own):.1f} ms over {len(own)} runs "
              f"(min {min(own):.1f}, max {max(own):.1f})")
    finally:
        if field:
            field.close()
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


def start(home, settings=None):
    if settings is not None:
        path = home / "data" / "com.verbastra.app" / "settings.json"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(json.dumps({"settings": settings}))
    app = App(home)
    app.connect(timeout=30)
    app.wait_page_ready(timeout=30)
    wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 2, what="shortcuts")
    return app


def press_translate():
    run("xdotool", "keydown", "ctrl", "alt", "t")
    time.sleep(0.15)
    run("xdotool", "keyup", "t", "alt", "ctrl")


def restore_time(stub):
    """Paste keystroke (its command reaching the back end) to the restoring clipboard write."""
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    app = start(home, {"restoreClipboard": True})
    field = None
    try:
        # The first part's text field must be gone, or the new one could be confused with it.
        wait_until(lambda: not windows_named("e2e-target"), what="earlier text field closed")
        field = GtkTarget("benchmark text")
        subprocess.run(["xclip", "-selection", "clipboard"], input="held before", text=True, check=True)
        times = []
        text = "benchmark text"
        for done in range(1, RUNS + 1):
            field.focus_and_select_all()
            arrivals(app)
            press_translate()
            text = text[::-1]
            wait_until(lambda: field.text() == text, what="replaced")
            wait_until(lambda: app.output().count("Clipboard restored after the paste") >= done, what="restored")
            seen = arrivals(app)
            paste_at = [at for at, cmd in seen if cmd == "simulate_paste"][-1]
            restore_at = [at for at, cmd in seen if cmd == "plugin:clipboard-manager|write_text" and at > paste_at][-1]
            times.append((restore_at - paste_at) / 1000)
            time.sleep(RESET_AFTER_RUN)
        print(f"pipeline: paste keystroke to clipboard restored: median {statistics.median(times):.1f} ms over "
              f"{len(times)} runs (min {min(times):.1f}, max {max(times):.1f})")
    finally:
        if field:
            field.close()
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


def main():
    stub = HostedStub()
    stub.reply(200, lambda body: {"translatedText": body["text"][::-1], "provider": "stub"})
    try:
        measure("built-in provider, hosted service", lambda: stub.requests, lambda text: text[::-1])
        restore_time(stub)
    finally:
        stub.close()

    server = CustomServer(models=("bench-model",))
    try:
        measure("custom provider, loopback server without CORS headers", lambda: server.requests,
                lambda text: f"[{text[::-1]}]",
                {"provider": "custom", "customBaseURL": server.base_url, "customModel": "bench-model",
                 "model": "bench-model"},
                # The settings window tries the server once at start (the key test): not part of a run.
                settled="[API Test]")
    finally:
        server.close()


if __name__ == "__main__":
    main()
