"""A replace run on Wayland (headless sway, tests/e2e/wayland/session.sh --bench): from the
compositor's shortcut (the key injector started) to the replaced text in a Wayland-native GTK text
field, with the hosted-service stand-in answering at once. The run includes the trigger command's
start and hand-over, and the text field's answer to the copy keystroke. Prints the first run after
start, the median of the later ones, and the program's memory (PSS of its process tree).

With --kwin (session.sh --kwin --bench, headless KWin): from the trigger command's start, as a
desktop shortcut starts it, to the replaced text; the keystrokes go through KWin's fake input. The
X11 benchmark (bench_press_to_text.py) measures from the shortcut's release."""

import os
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e" / "wayland"))
from sway import (App, WaylandTextField, outcomes, press_trigger, process_tree, pss_kib,  # noqa: E402
                  wait_for_run_end, wait_until)
from hosted_stub import HostedStub  # noqa: E402

RUNS = 11
# The field's text file is polled this often: the figures are in tens of milliseconds.
POLL_S = 0.002


def main():
    if "--kwin" in sys.argv[1:]:
        if not os.environ.get("VERBASTRA_KWIN_SESSION"):
            print("kwin: skipped (tests/e2e/wayland/session.sh --kwin --bench runs it in a headless KWin)")
            return
        import kwin
        measure("kwin", "trigger command to replaced text (trigger command, copy and paste by fake input, "
                "stand-in answering at once", kwin.KwinTextField, kwin.KwinTextField.select_all,
                lambda: kwin.trigger("translate"))
        return
    if not os.environ.get("VERBASTRA_SWAY_SESSION"):
        print("wayland: skipped (tests/e2e/wayland/session.sh --bench runs it in a headless sway)")
        return
    measure("wayland", "shortcut to replaced text (sway binding, trigger command, copy, stand-in answering at once, "
            "paste", WaylandTextField, WaylandTextField.focus_and_select_all, lambda: press_trigger("t"))


def measure(label, what, field_kind, select, start_run):
    """`select` selects the field's text; `start_run` starts a run as the desktop does."""
    stub = HostedStub()
    stub.reply(200, lambda body: {"translatedText": body["text"][::-1], "provider": "stub"})
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    app = App(home)
    field = None
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        wait_until(lambda: outcomes(app) >= 2, what="shortcut registrations tried")
        field = field_kind("benchmark text")
        text = "benchmark text"
        times = []
        for _ in range(RUNS):
            successes = app.output().count("[Translate] SUCCESS!")
            select(field)
            pressed = time.monotonic()
            start_run()
            text = text[::-1]
            wait_until(lambda: field.text() == text, interval=POLL_S, what="replaced")
            times.append((time.monotonic() - pressed) * 1000)
            wait_for_run_end(app, successes)
        later = times[1:]
        print(f"{label}: {what}): first run {times[0]:.0f} ms, later runs median "
              f"{statistics.median(later):.0f} ms over {len(later)} (min {min(later):.0f}, max {max(later):.0f})")
        processes = process_tree(app.process.pid)
        sizes = [pss_kib(pid) for pid in processes]
        print(f"{label}: memory after {RUNS} runs: {sum(sizes) / 1024:.1f} MB PSS in {len(processes)} processes "
              f"(program {sizes[0] / 1024:.1f} MB)")
    finally:
        if field:
            field.close()
        app.stop()
        stub.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
