"""A stand-in for the hosted translation service on 127.0.0.1:47811 (the address the test build
is made with): answers /translate from a script of replies and records every request."""

import errno
import time

from loopback_server import JsonHandler, LoopbackServer

PORT = 47811  # the address scripts/build-test gives the test build


class HostedStub(LoopbackServer):
    def __init__(self):
        super().__init__()
        self.replies = []  # (status, body, delay) used in order; the last one repeats

        class Handler(JsonHandler):
            def extra_headers(self):
                return {
                    "Access-Control-Allow-Origin": "*",
                    "Access-Control-Allow-Headers": "*",
                    "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
                }

            def do_OPTIONS(self):
                self.stand_in.record(path=self.path, method="OPTIONS")
                self.send_empty(204)

            def do_GET(self):
                self.send_empty(503 if self.path == "/translate/status" else 404)

            def do_POST(self):
                stub = self.stand_in
                body = self.read_json()
                with stub.lock:  # the request that arrives first gets the first reply
                    record = stub.record(path=self.path, method="POST", body=body)
                    reply = stub.replies.pop(0) if len(stub.replies) > 1 else (stub.replies or [(404, {}, 0)])[0]
                status, answer, delay = reply
                if callable(answer):
                    answer = answer(body)
                time.sleep(delay)
                self.send_json(status, answer)
                record["done"] = time.monotonic()

        self.serve(self._bind(Handler))

    @staticmethod
    def _bind(handler, patience=180.0):
        """The port is fixed by the test build; when another test run on this machine holds it,
        wait for it rather than fail."""
        deadline = time.monotonic() + patience
        while True:
            try:
                return LoopbackServer.bind(handler, PORT)
            except OSError as error:
                if error.errno != errno.EADDRINUSE or time.monotonic() > deadline:
                    raise
                time.sleep(0.2)

    def reply(self, status, answer, delay=0.0):
        with self.lock:
            self.replies.append((status, answer, delay))

    def translations(self):
        with self.lock:
            return [r for r in self.requests if r["path"] == "/translate" and r["method"] == "POST"]
