"""A stand-in for the hosted translation service on 127.0.0.1:47811 (the address the test build
is made with): answers /translate from a script of replies and records every request."""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = 47811  # the address scripts/build-test gives the test build


class HostedStub:
    def __init__(self):
        self.requests = []
        self.replies = []  # (status, body, delay) used in order; the last one repeats
        self.lock = threading.Lock()
        stub = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _cors(self):
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")

            def do_OPTIONS(self):
                with stub.lock:
                    stub.requests.append({"path": self.path, "method": "OPTIONS", "at": time.monotonic()})
                self.send_response(204)
                self._cors()
                self.end_headers()

            def do_GET(self):
                self.send_response(503 if self.path == "/translate/status" else 404)
                self._cors()
                self.end_headers()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                with stub.lock:
                    record = {"path": self.path, "method": "POST", "body": body, "at": time.monotonic()}
                    stub.requests.append(record)
                    reply = stub.replies.pop(0) if len(stub.replies) > 1 else (stub.replies or [(404, {}, 0)])[0]
                status, answer, delay = reply
                if callable(answer):
                    answer = answer(body)
                time.sleep(delay)
                data = json.dumps(answer).encode()
                self.send_response(status)
                self._cors()
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                record["done"] = time.monotonic()

        self.server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def reply(self, status, answer, delay=0.0):
        with self.lock:
            self.replies.append((status, answer, delay))

    def translations(self):
        with self.lock:
            return [r for r in self.requests if r["path"] == "/translate" and r["method"] == "POST"]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
