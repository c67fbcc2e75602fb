"""Start-up, IPC round trip, memory and size of the program (test build, under the private
display that scripts/bench starts). Prints one line per figure."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import ROOT, App, process_tree, pss_kib  # noqa: E402

STARTUP_RUNS = int(os.environ.get("BENCH_STARTUP_RUNS", "7"))
IPC_CALLS = 1000


def first_paint_seconds():
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    started_wall = time.time()
    app = App(home)
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        paint = app.script("settings", """
            const entry = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
                       ?? performance.getEntriesByType('paint')[0];
            return entry ? performance.timeOrigin + entry.startTime : null;
        """)
        return (paint / 1000.0 - started_wall) if paint else None
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


def ipc_round_trips(app):
    app.script("settings", "return null;")
    app._sock.sendall(b'{"op":"arrivals"}\n')
    json.loads(app._reader.readline())  # clears earlier arrivals
    app.script("settings", f"""
        const handler = window.webkit.messageHandlers.verbastra;
        const message = JSON.stringify({{ cmd: 'hide_popup', args: {{}} }});
        for (let i = 0; i <= {IPC_CALLS}; i++) await handler.postMessage(message);
        return null;
    """, timeout=120)
    app._sock.sendall(b'{"op":"arrivals"}\n')
    arrivals = json.loads(app._reader.readline())["ok"]
    arrivals = [at for at, cmd in arrivals if cmd == "hide_popup"][-(IPC_CALLS + 1):]
    return [(b - a) / 1000.0 for a, b in zip(arrivals, arrivals[1:])]


FIRST_FRAME_SCRIPT = """
    const entry = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint')
               ?? performance.getEntriesByType('paint')[0];
    return entry ? performance.timeOrigin + entry.startTime : null;
"""
# A hidden page draws no frames; the first animation frame after the show is the first drawing.
NEXT_FRAME_SCRIPT = "return await new Promise((resolve) => requestAnimationFrame(() => resolve(Date.now())));"


def popup_draw_times(app, repeats=10):
    """Milliseconds from "show_popup" to the popup's page being drawn: first show (window and
    page made), then shows of the hidden popup."""
    asked = time.time()
    app.invoke("settings", "show_popup")
    app.wait_page_ready("popup", timeout=30)
    first = app.script("popup", FIRST_FRAME_SCRIPT) / 1000.0 - asked
    later = []
    for _ in range(repeats):
        app.invoke("settings", "hide_popup")
        time.sleep(0.3)
        asked = time.time()
        app.invoke("settings", "show_popup")
        later.append(app.script("popup", NEXT_FRAME_SCRIPT) / 1000.0 - asked)
    return first * 1000, [t * 1000 for t in later]


def handover_times(app, home, repeats=5):
    """Milliseconds from a second start to the running program's settings page drawn again, and
    to the second process's end."""
    drawn, ended = [], []
    for index in range(repeats):
        app.invoke("settings", "hide_settings_window")
        time.sleep(0.3)
        # The frame request waits in the hidden page; the show lets it run.
        app._sock.sendall((json.dumps({"window": "settings", "script": NEXT_FRAME_SCRIPT}) + "\n").encode())
        time.sleep(0.2)
        second_home = home / f"second-{index}"
        second_home.mkdir()
        started = time.time()
        second = App(second_home, {"XDG_DATA_HOME": str(home / "data"), "XDG_CONFIG_HOME": str(home / "config")})
        second.wait_exit(timeout=30)
        ended.append((time.time() - started) * 1000)
        second.log.close()
        drawn.append(json.loads(app._reader.readline())["ok"] - started * 1000)
    return drawn, ended


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    paints = [p for p in (first_paint_seconds() for _ in range(STARTUP_RUNS)) if p is not None]
    if paints:
        print(f"startup: exec to first paint of the settings page: median {statistics.median(paints) * 1000:.0f} ms "
              f"over {len(paints)} runs (min {min(paints) * 1000:.0f}, max {max(paints) * 1000:.0f})")

    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    app = App(home)
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        trips = ipc_round_trips(app)
        print(f"ipc: page -> command (hide_popup) -> page over {len(trips)} calls: "
              f"median {statistics.median(trips):.3f} ms, p99 {percentile(trips, 0.99):.3f} ms")
        time.sleep(2.0)  # let start-up work settle
        pids = process_tree(app.process.pid)
        total = sum(pss_kib(p) for p in pids)
        print(f"memory: total PSS with the settings window open: {total / 1024:.0f} MiB over {len(pids)} processes")
        first, later = popup_draw_times(app)
        print(f"popup: show_popup to the page drawn: first {first:.0f} ms (window and page made), "
              f"later median {statistics.median(later):.1f} ms over {len(later)} shows")
        drawn, ended = handover_times(app, home)
        print(f"handover: second start to the running program's settings page drawn: median "
              f"{statistics.median(drawn):.0f} ms (max {max(drawn):.0f}); second process ended after median "
              f"{statistics.median(ended):.0f} ms, over {len(drawn)} starts")
        pids = process_tree(app.process.pid)
        total = sum(pss_kib(p) for p in pids)
        print(f"memory: total PSS with the settings and popup windows: {total / 1024:.0f} MiB over {len(pids)} processes")
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)

    build = Path(os.environ.get("BENCH_RELEASE_BUILD", ROOT / "build"))
    executable = build / "src" / "verbastra"
    if executable.exists():
        stripped = Path(tempfile.mkdtemp()) / "verbastra"
        subprocess.run(["strip", "-o", str(stripped), str(executable)], check=True)
        print(f"size: stripped executable {stripped.stat().st_size / 1024:.0f} KiB")
    frontend = build / "frontend"
    if frontend.exists():
        total = 0
        for file in sorted(frontend.rglob("*")):
            if file.is_file():
                packed = len(subprocess.run(["brotli", "-c", "-q", "11", str(file)], capture_output=True).stdout)
                total += packed
                print(f"size: {file.relative_to(frontend)} {file.stat().st_size} B, brotli {packed} B")
        print(f"size: front end after Brotli {total} B")


if __name__ == "__main__":
    main()
