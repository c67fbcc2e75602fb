"""Memory and start-up of the program as users run it: nothing in its environment tunes WebKit,
GTK or the accessibility bridge (no WEBKIT_* or NO_AT_BRIDGE, as a desktop session gives none);
it only gets the display, the D-Bus session and the keyring of the private session that
scripts/bench starts, and the test driver's socket. Prints figures; asserts none.

    bench_footprint.py [PROGRAM ...]

With several programs (for example an older and a newer build), their start-ups interleave and
every figure is printed for each, so a comparison sees the same machine load."""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))
from conftest import PROGRAM, App, GtkTarget, press_like_a_person, process_tree, run, wait_until  # noqa: E402
from custom_server import CustomServer  # noqa: E402

# A desktop session sets none of these; the test session does, for its own reasons.
for name in [n for n in os.environ if n.startswith("WEBKIT_") or n == "NO_AT_BRIDGE"]:
    del os.environ[name]

STARTUP_RUNS = int(os.environ.get("BENCH_STARTUP_RUNS", "7"))
SOAK_RUNS = int(os.environ.get("BENCH_SOAK_RUNS", "300"))
SOAK_SAMPLE_EVERY = 50
# Start-up work (the page's first requests, the tray, the shortcuts) is over well within this.
SETTLE_SECONDS = 3.0
# After a replacement, "done" stays on show and further presses are ignored for 2 s.
REPLACE_RESET_SECONDS = 2.15

# Where the page's time went, from its navigation start (performance.timeOrigin).
PAGE_TIMES_SCRIPT = """
const nav = performance.getEntriesByType('navigation')[0];
const paints = performance.getEntriesByType('paint');
const fcp = paints.find((e) => e.name === 'first-contentful-paint') ?? paints[0];
if (!nav || !fcp) return null;
return { origin: performance.timeOrigin, served: nav.responseEnd, parsed: nav.domInteractive,
         scripts: nav.domContentLoadedEventEnd, paint: fcp.startTime };
"""

PROCESS_KINDS = (("WebKitWebProces", "web"), ("WebKitNetworkPr", "network"))


def kind_of(pid, program_pid):
    if pid == program_pid:
        return "program"
    try:
        comm = Path(f"/proc/{pid}/comm").read_text().strip()
    except OSError:
        return "gone"
    return next((kind for prefix, kind in PROCESS_KINDS if comm.startswith(prefix)), comm)


GL_LIBRARIES = ("libLLVM", "libgallium", "/dri/")
PAGE = os.sysconf("SC_PAGE_SIZE")


def mappings(pid):
    """[(start, end, path, {field: KiB})] from /proc/PID/smaps."""
    result = []
    try:
        lines = Path(f"/proc/{pid}/smaps").read_text().splitlines()
    except OSError:
        return result
    for line in lines:
        parts = line.split()
        if not line[:1].isupper() or ":" not in parts[0]:
            start, end = (int(x, 16) for x in parts[0].split("-"))
            result.append((start, end, parts[5] if len(parts) >= 6 else "", {}))
        elif len(parts) >= 2 and parts[1].isdigit():
            result[-1][3][parts[0][:-1]] = int(parts[1])
    return result


def resident_frames(pid, start, end):
    """Physical frame numbers of the resident pages of one mapping (needs root to see them)."""
    frames = []
    with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        data = os.pread(pagemap.fileno(), (end - start) // PAGE * 8, start // PAGE * 8)
    for entry in memoryview(data).cast("Q"):
        if entry >> 63 and entry & ((1 << 55) - 1):
            frames.append(entry & ((1 << 55) - 1))
    return frames


WEBKIT_PROCESSES = ("verbastra", "WebKitWebProces", "WebKitNetworkPr")


def shared_frames(pid, maps):
    """{(pid, mapping start): frames} for the mappings of `pid` that hold shared pages."""
    found = {}
    for start, end, _, fields in maps:
        if fields.get("Shared_Clean", 0) + fields.get("Shared_Dirty", 0):
            try:
                found[(pid, start)] = resident_frames(pid, start, end)
            except OSError:
                pass
    return found


def other_webkit_processes(ours):
    found = set()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) in ours:
            continue
        try:
            if (entry / "comm").read_text(errors="replace").strip() in WEBKIT_PROCESSES:
                found.add(int(entry.name))
        except OSError:
            pass
    return found


def footprint(app, attempts=10):
    """{kind: (PSS, alone PSS, GL libraries' alone PSS, process count)} in KiB for the program and
    its helpers. PSS splits a shared page among every process that maps it, so other programs on
    WebKit running at the same time (other test sessions here) lower it. The alone figure leaves
    them out: a shared page is split among the processes that map it minus those of other
    programs on WebKit, as on a desktop where this program is the only one using WebKit. It is
    taken again while such programs start or end during the count."""
    for _ in range(attempts):
        pids = process_tree(app.process.pid)
        others = other_webkit_processes(pids)
        result = count_footprint(app.process.pid, pids, others)
        if other_webkit_processes(pids) == others:
            break
    return result


def count_footprint(program_pid, pids, others):
    maps = {pid: mappings(pid) for pid in pids}
    ours = {}
    for pid in pids:
        ours.update(shared_frames(pid, maps[pid]))
    foreign = {}
    for pid in others:
        for frames in shared_frames(pid, mappings(pid)).values():
            for frame in frames:
                foreign[frame] = foreign.get(frame, 0) + 1
    with open("/proc/kpagecount", "rb") as counts:
        def sharers(frame):
            mapped = int.from_bytes(os.pread(counts.fileno(), 8, frame * 8), "little")
            return max(1, mapped - foreign.get(frame, 0))

        result = {}
        for pid in pids:
            pss = alone = gl = 0.0
            for start, end, path, fields in maps[pid]:
                pss += fields.get("Pss", 0)
                frames = ours.get((pid, start))
                part = (sum(PAGE / 1024 / sharers(f) for f in frames) if frames is not None
                        else fields.get("Rss", 0))
                alone += part
                if any(name in path for name in GL_LIBRARIES):
                    gl += part
            kind = kind_of(pid, program_pid)
            old = result.get(kind, (0, 0, 0, 0))
            result[kind] = (old[0] + pss, old[1] + alone, old[2] + gl, old[3] + 1)
    return result


def describe(parts):
    """PSS (alone) in MiB, total and per kind of process, and the plain PSS of this moment."""
    known = ("program", "web", "network")
    pieces = []
    for kind in sorted(parts, key=lambda k: known.index(k) if k in known else len(known)):
        pss, own, gl, count = parts[kind]
        name = kind if count == 1 else f"{kind} x{count}"
        pieces.append(f"{name} {own / 1024:.1f}" + (f" (GL libraries {gl / 1024:.1f})" if gl >= 512 else ""))
    return (f"{sum(p[1] for p in parts.values()) / 1024:.1f} MiB = " + " + ".join(pieces)
            + f" [plain PSS now {sum(p[0] for p in parts.values()) / 1024:.1f}]")


def startup_times(program):
    """Milliseconds from exec to: the page's navigation start, its document served, parsed, its
    scripts run, and its first contentful paint."""
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    started_wall = time.time()
    app = App(home, program=program)
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        times = wait_until(lambda: app.script("settings", PAGE_TIMES_SCRIPT), timeout=10, what="paint entry")
        origin = times["origin"] - started_wall * 1000
        return {"navigation": origin, **{k: origin + times[k] for k in ("served", "parsed", "scripts", "paint")}}
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


def print_startups(programs):
    if not STARTUP_RUNS:
        return
    runs = {program: [] for program in programs}
    for _ in range(STARTUP_RUNS):
        for program in programs:
            runs[program].append(startup_times(program))
    for program in programs:
        median = {k: statistics.median(r[k] for r in runs[program]) for k in runs[program][0]}
        paints = [r["paint"] for r in runs[program]]
        print(f"startup [{label(program)}]: exec to the settings page's first contentful paint: median "
              f"{median['paint']:.0f} ms over {len(paints)} runs (min {min(paints):.0f}, max {max(paints):.0f}); "
              f"medians: navigation start {median['navigation']:.0f}, document served {median['served']:.0f}, "
              f"parsed {median['parsed']:.0f}, scripts run {median['scripts']:.0f} ms")


def popup_shows(app, expected):
    try:
        return app.script("popup", f"return document.body.textContent.includes({json.dumps(expected)});")
    except Exception:  # no popup window yet
        return False


def memory_and_soak(program, server):
    home = Path(tempfile.mkdtemp(prefix="verbastra-bench-"))
    folder = home / "data" / "com.verbastra.app"
    folder.mkdir(parents=True)
    (folder / "settings.json").write_text(json.dumps({"settings": {
        "provider": "custom", "customBaseURL": server.base_url, "customModel": "bench-model", "model": "bench-model"}}))
    app = App(home, program=program)
    field = None
    name = label(program)
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 2, timeout=30, what="shortcuts")
        # The settings window tries the server once at start (the key test).
        wait_until(lambda: "[API Test]" in app.output(), timeout=30, what="start-up requests done")
        time.sleep(SETTLE_SECONDS)
        print(f"memory [{name}]: PSS with the settings window only: {describe(footprint(app))}")

        field = GtkTarget("popup bench text")
        field.focus_and_select_all()
        press_like_a_person("ctrl", "alt", "p")
        wait_until(lambda: popup_shows(app, "[txet hcneb pupop]"), timeout=30, what="popup record")
        app.script("loading", "return true;")  # the loading window exists too
        time.sleep(SETTLE_SECONDS)
        print(f"memory [{name}]: PSS after one popup run (settings, popup and loading windows): "
              f"{describe(footprint(app))}")

        if SOAK_RUNS:
            soak(app, field, name)
    finally:
        if field:
            field.close()
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


def retype(field, text, attempts=3):
    """Types `text` over the field's text; typing is tried again where a loaded machine lost keys."""
    for attempt in range(attempts):
        field.focus_and_select_all()
        run("xdotool", "type", "--clearmodifiers", text)
        try:
            wait_until(lambda: field.text() == text, timeout=10, what="field typed")
            return text
        except AssertionError:
            if attempt == attempts - 1:
                raise
    return text


def ending(returncode):
    """How a process ended, from its exit status as subprocess gives it."""
    if returncode < 0:
        return f"killed by {signal.Signals(-returncode).name}"
    return f"exit status {returncode}"


def soak(app, field, name):
    """Replace runs one after another, sampling memory every SOAK_SAMPLE_EVERY runs. A run the
    loaded machine lets fail (its copy came too late, say) is counted and the soak goes on; if the
    program itself ended, the soak stops there and says how."""
    samples = [(0, footprint(app))]
    print(f"soak [{name}]: at 0 runs {describe(samples[0][1])}", flush=True)
    text = retype(field, "soak text")
    missed = 0
    for done in range(1, SOAK_RUNS + 1):
        field.focus_and_select_all()
        press_like_a_person("ctrl", "alt", "t")
        expected = f"[{text[::-1]}]"
        try:
            wait_until(lambda: field.text() == expected, timeout=20, what=f"replace run {done}")
            text = expected
        except AssertionError:
            if app.process.poll() is not None:
                print(f"soak [{name}]: the program ended during replace run {done}: {ending(app.process.returncode)}")
                break
            missed += 1
            time.sleep(REPLACE_RESET_SECONDS)
            text = retype(field, "soak text")
        time.sleep(REPLACE_RESET_SECONDS)
        if done % SOAK_SAMPLE_EVERY == 0:
            samples.append((done, footprint(app)))
            print(f"soak [{name}]: at {done} runs {describe(samples[-1][1])}", flush=True)
            text = retype(field, "soak text")  # the runs, not the text, should grow
    totals = [(n, sum(p[1] for p in parts.values()) / 1024) for n, parts in samples]
    print(f"soak [{name}]: PSS (alone) every {SOAK_SAMPLE_EVERY} replace runs: "
          + ", ".join(f"{n}: {mib:.1f}" for n, mib in totals) + " MiB")
    print(f"soak [{name}]: PSS growth over {totals[-1][0]} replace runs {totals[-1][1] - totals[0][1]:+.1f} MiB "
          f"({missed} runs did not replace the text on this loaded machine)")


def label(program):
    """The build folder's name with its parent's (two checkouts both build into build-test/)."""
    path = Path(program)
    return f"{path.parents[2].name}/{path.parents[1].name}" if path.name == "verbastra" else str(program)


def start_size(program):
    """Brotli size of what the settings page loads at start: the document, the files it names and
    what those import statically (a dynamic import() loads later, on first use)."""
    frontend = Path(program).parent.parent / "frontend"
    if not (frontend / "index.html").exists():
        return
    html = (frontend / "index.html").read_text()
    files = sorted(f for f in frontend.rglob("*") if f.is_file())
    loaded = [frontend / "index.html"] + [f for f in files if f"/assets/{f.name}" in html]
    pending = [f for f in loaded if f.suffix == ".js"]
    while pending:
        text = pending.pop().read_text()
        for f in files:
            static = re.search(r"(?:from|import)\s*[\"']\./" + re.escape(f.name) + r"[\"']", text)
            if f not in loaded and static:
                loaded.append(f)
                pending.append(f)

    def brotli(f):
        return len(subprocess.run(["brotli", "-c", "-q", "11", str(f)], capture_output=True, check=True).stdout)

    print(f"size [{label(program)}]: front end after Brotli: loaded at start {sum(brotli(f) for f in loaded)} B "
          f"({', '.join(f'{f.name} {brotli(f)}' for f in loaded)}); all files {sum(brotli(f) for f in files)} B")


def main():
    sys.stdout.reconfigure(line_buffering=True)
    programs = [str(Path(p).resolve()) for p in sys.argv[1:]] or [str(PROGRAM)]
    print(f"load average at start: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")
    for program in programs:
        start_size(program)
    print_startups(programs)
    server = CustomServer(models=("bench-model",))
    try:
        for program in programs:
            memory_and_soak(program, server)
    finally:
        server.close()
    print(f"load average at the end: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}")


if __name__ == "__main__":
    main()
