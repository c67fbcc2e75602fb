"""Runs against a hosted translation service that misbehaves: each run ends with a clear error,
pastes nothing, the next run works, and the program's memory comes back. The hosted address is
fixed when the test build is made, so the misbehaving server takes that address (waiting while
another test run holds it, as the stand-in does)."""

import socket
import struct
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler
from pathlib import Path

import pytest

from conftest import (GtkTarget, press_like_a_person, process_tree, started, uss_kib, wait_for_run_end,
                      wait_for_stopped_run_end, wait_until)
from hosted_stub import HostedStub

MB = 1024 * 1024
# Growth allowed in the private memory of the program and its web processes between the runs
# before and after a hostile one.
MEMORY_SLACK_KB = 10 * 1024
# Private memory still moves for a while after a run (caches trimmed, garbage collected): it is
# sampled for this long and the least seen taken, and for longer while it is still above the bound.
MEMORY_SETTLE_S = 5.0
MEMORY_BACK_LIMIT_S = 30.0
MEMORY_SAMPLE_EVERY_S = 0.25
# Time the misbehaving run may take: the service's 30 s limit, then the direct call's failure.
RUN_LIMIT_S = 90
# Where the outcome of every case is written for the report (not part of any check).
REPORT = Path(tempfile.gettempdir()) / "verbastra-hostile-services.tsv"
DRIP_EVERY_S = 2.0


class HostileService:
    """Answers POST /translate as `behaviour` says; "good" answers properly."""

    def __init__(self):
        self.behaviour = "good"
        self.stopping = threading.Event()
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

            def do_OPTIONS(self):
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_GET(self):
                self.send_response(503)
                self._cors()
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                self.rfile.read(length)
                try:
                    getattr(service, "answer_" + service.behaviour.replace(" ", "_"))(self)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program gave up on the answer, as it should

            def reply(self, status, content_type, body):
                self.send_response(status)
                self._cors()
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = HostedStub._bind(Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def answer_good(self, h):
        h.reply(200, "application/json", b'{"translatedText": "fine", "provider": "stub"}')

    def answer_non_JSON(self, h):
        h.reply(200, "application/json", b"Service warming up, try again")

    def answer_50_MB_body(self, h):
        h.send_response(200)
        h._cors()
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(50 * MB))
        h.end_headers()
        chunk = b"x" * (64 * 1024)
        h.wfile.write(b'{"translatedText": "' + chunk[20:])
        for _ in range(50 * MB // len(chunk) - 1):
            h.wfile.write(chunk)

    def answer_endless_slow_drip(self, h):
        h.send_response(200)
        h._cors()
        h.send_header("Content-Type", "application/json")
        h.end_headers()
        h.wfile.write(b"{")
        h.wfile.flush()
        while not self.stopping.wait(DRIP_EVERY_S):
            h.wfile.write(b" ")
            h.wfile.flush()

    def answer_reset_connection(self, h):
        # Linger 0: closing sends a reset instead of an orderly end.
        h.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        h.connection.close()

    def answer_HTML_error_page(self, h):
        h.reply(502, "text/html", b"<html><head><title>502 Bad Gateway</title></head>"
                                  b"<body><h1>502 Bad Gateway</h1><hr>nginx</body></html>")

    def answer_translatedText_of_the_wrong_type(self, h):
        h.reply(200, "application/json", b'{"translatedText": {"text": "fine"}, "provider": "stub"}')

    def answer_empty_200(self, h):
        h.reply(200, "application/json", b"")

    def close(self):
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()


def uss_by_process(pid):
    """Private memory of the program and each of its processes, in kB, by process name."""
    sizes = {}
    for member in process_tree(pid):
        try:
            name = Path(f"/proc/{member}/comm").read_text().strip()
        except OSError:
            continue
        sizes[name] = sizes.get(name, 0) + uss_kib(member)
    return sizes


def settled_memory(pid, bound_kb=None):
    """The least private memory (by process) of the program seen over MEMORY_SETTLE_S; with a
    bound, sampling goes on up to MEMORY_BACK_LIMIT_S while the least seen is still above it."""
    least = None
    began = time.monotonic()
    while True:
        sample = uss_by_process(pid)
        if least is None or sum(sample.values()) < sum(least.values()):
            least = sample
        elapsed = time.monotonic() - began
        if elapsed >= MEMORY_SETTLE_S and (bound_kb is None or sum(least.values()) <= bound_kb):
            return least
        if elapsed >= MEMORY_BACK_LIMIT_S:
            return least
        time.sleep(MEMORY_SAMPLE_EVERY_S)


@pytest.fixture
def hostile():
    service = HostileService()
    yield service
    service.close()


def report(case, outcome, seconds, hosted_reason, before, after):
    growth = {name: (after.get(name, 0) - before.get(name, 0)) / 1024 for name in sorted(after.keys() | before.keys())}
    parts = ", ".join(f"{name} {mb:+.1f}" for name, mb in growth.items())
    line = f"{case}\t{outcome}\t{seconds:.1f} s\t{hosted_reason}\t{sum(growth.values()):+.1f} MB ({parts})\n"
    with REPORT.open("a") as out:
        out.write(line)
    print(line, end="")


def replaced_run(app, text, expected):
    field = GtkTarget(text)  # one target window at a time: they share their title
    try:
        field.focus_and_select_all()
        successes = app.output().count("[Translate] SUCCESS!")
        press_like_a_person("ctrl", "alt", "t")
        wait_until(lambda: field.text() == expected, timeout=30, what=f"{text!r} replaced")
        wait_for_run_end(app, successes)
    finally:
        field.close()


@pytest.mark.parametrize("case", [
    "non JSON", "50 MB body", "endless slow drip", "reset connection", "HTML error page",
    "translatedText of the wrong type", "empty 200",
])
def test_a_hostile_service_ends_the_run_with_a_clear_error(start_app, hostile, case):
    app = started(start_app)
    # Two runs warm the pages up (code compiled, caches filled), so the measure below compares
    # like with like.
    replaced_run(app, "warm up", "fine")
    replaced_run(app, "warm up again", "fine")
    before = settled_memory(app.process.pid)
    baseline = sum(before.values())

    hostile.behaviour = case
    field = GtkTarget("keep me")
    try:
        field.focus_and_select_all()
        errors_before = app.output().count("[Translate] ERROR:")
        started_at = time.monotonic()
        press_like_a_person("ctrl", "alt", "t")
        wait_until(lambda: app.output().count("[Translate] ERROR:") > errors_before, timeout=RUN_LIMIT_S,
                   interval=0.1, what="the run's error")
        seconds = time.monotonic() - started_at
        wait_for_stopped_run_end(app, "[Translate] ERROR:", errors_before)
    except BaseException:
        field.close()  # a window left open would be taken for the next test's target
        raise
    output = app.output()
    error = output[output.rindex("[Translate] ERROR:"):].splitlines()[0]
    hosted = [line for line in output.splitlines() if "[Server]" in line][-1]

    kept = field.text()
    field.close()
    assert kept == "keep me"
    assert "[Server] Translation successful" not in hosted
    hostile.behaviour = "good"
    hostile.stopping.set()  # a drip still going ends now
    replaced_run(app, "next run", "fine")

    limit = baseline + MEMORY_SLACK_KB
    after = settled_memory(app.process.pid, limit)
    report(case, error.split("ERROR:", 1)[1].strip(), seconds, hosted.split("[Server]", 1)[1].strip(), before, after)
    assert sum(after.values()) <= limit, f"memory not back: {sum(after.values())} kB, bound {limit} kB"
