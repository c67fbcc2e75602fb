"""What the stand-ins for web services share: a threaded HTTP server on 127.0.0.1 served from a
daemon thread, JSON bodies in and out, and a lock-guarded list of the requests they record."""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class JsonHandler(BaseHTTPRequestHandler):
    """Reaches its stand-in as `self.server.stand_in`."""

    def log_message(self, *args):
        pass

    @property
    def stand_in(self):
        return self.server.stand_in

    def extra_headers(self):
        """Headers every answer of this service carries."""
        return {}

    def read_json(self):
        length = int(self.headers.get("Content-Length", "0"))
        return json.loads(self.rfile.read(length) or b"{}")

    def send_empty(self, status):
        self.send_response(status)
        for name, value in self.extra_headers().items():
            self.send_header(name, value)
        self.end_headers()

    def send_json(self, status, answer):
        data = json.dumps(answer).encode()
        self.send_response(status)
        for name, value in self.extra_headers().items():
            self.send_header(name, value)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class LoopbackServer:
    """Serves `handler` on `server` (made by the subclass) until `close`."""

    def __init__(self):
        self.requests = []
        self.lock = threading.RLock()  # subclasses may record while they hold it

    def serve(self, server):
        server.daemon_threads = True
        server.stand_in = self
        self.server = server
        self.port = server.server_address[1]
        self.thread = threading.Thread(target=server.serve_forever, daemon=True)
        self.thread.start()

    @staticmethod
    def bind(handler, port=0):
        return ThreadingHTTPServer(("127.0.0.1", port), handler)

    def record(self, **fields):
        """Adds a request to the log, with the time it arrived; returns the entry."""
        with self.lock:
            entry = {**fields, "at": time.monotonic()}
            self.requests.append(entry)
        return entry

    def close(self):
        self.server.shutdown()
        self.server.server_close()
