"""A replace run on X11 as a user feels it, the counterpart of bench_wayland.py: from the release of
Control+Alt+T (the program's own key grab), and from the start of `verbastra --run translate` (the
trigger command a desktop's shortcut settings run), to the replaced text in a GTK text field, with
the hosted-service stand-in answering at once. The field writes its text to a file on every
change, so the figure is not blurred by polling a report. Prints the first run after start and the
median of the later ones for each, and the program's memory."""

import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import PROGRAM, App, active_window, process_tree, pss_kib, run, wait_for_run_end, wait_until, windows_named  # noqa: E402
from hosted_stub import HostedStub  # noqa: E402
from text_field import TextFieldProcess  # noqa: E402

RUNS = 11
# The field's text file is polled this often: the figures are in tens of milliseconds.
POLL_S = 0.002
TITLE = "bench-field"


class Field(TextFieldProcess):
    def __init__(self, text):
        super().__init__(text, TITLE, "x11", wait_until)
        self.window = wait_until(lambda: (windows_named(TITLE) or [None])[0], what="text field window")
        self.wait_ready(text)

    def focus_and_select_all(self):
        run("xdotool", "windowactivate", "--sync", str(self.window))
        wait_until(lambda: active_window() == self.window, what="text field focused")
        self.act(signal.SIGUSR1)


def press_translate():
    """Presses Control+Alt+T as a person does; the moment of the release."""
    run("xdotool", "keydown", "ctrl", "alt", "t")
    time.sleep(0.15)
    run("xdotool", "keyup", "t", "alt", "ctrl")
    return time.monotonic()


def trigger_translate():
    """Starts the trigger command as a desktop's shortcut does; the moment it was started."""
    started = time.monotonic()
    subprocess.Popen([str(PROGRAM), "--run", "translate"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return started


def series(app, field, start):
    """`start()` begins a run and gives the moment to count from; times to the replaced text."""
    text = field.text()
    times = []
    for _ in range(RUNS):
        successes = app.output().count("[Translate] SUCCESS!")
        field.focus_and_select_all()
        begun = start()
        text = text[::-1]
        wait_until(lambda: field.text() == text, interval=POLL_S, what="replaced")
        times.append((time.monotonic() - begun) * 1000)
        wait_for_run_end(app, successes)
    later = times[1:]
    return times[0], statistics.median(later), min(later), max(later)


def main():
    stub = HostedStub()
    stub.reply(200, lambda body: {"translatedText": body["text"][::-1], "provider": "stub"})
    field = None
    apps = []
    try:
        for label, start, what in (("key", press_translate, "Control+Alt+T released"),
                                   ("trigger", trigger_translate, "`verbastra --run translate` started")):
            home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
            app = App(home)
            apps.append((app, home))
            app.connect(timeout=30)
            app.wait_page_ready(timeout=30)
            wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 2, what="shortcuts")
            field = Field("benchmark text")
            first, median, low, high = series(app, field, start)
            print(f"x11: {what} to replaced text (stand-in answering at once): first run {first:.0f} ms, later runs "
                  f"median {median:.0f} ms over {RUNS - 1} (min {low:.0f}, max {high:.0f})")
            if label == "key":
                processes = process_tree(app.process.pid)
                sizes = [pss_kib(pid) for pid in processes]
                print(f"x11: memory after {RUNS} runs: {sum(sizes) / 1024:.1f} MB PSS in {len(processes)} processes "
                      f"(program {sizes[0] / 1024:.1f} MB)")
            field.close()
            field = None
            app.stop()
    finally:
        if field:
            field.close()
        for app, home in apps:
            app.stop()
            shutil.rmtree(home, ignore_errors=True)
        stub.close()


if __name__ == "__main__":
    main()
