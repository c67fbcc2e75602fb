"""A stand-in for the user's own OpenAI-compatible server (Ollama, LM Studio, llama.cpp): speaks
chat completions and the model list under any base path, sends no CORS headers at all (as local
servers do not), optionally wants a key, and records every request. Binds a free loopback port."""

import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class CustomServer:
    def __init__(self, base_path="/v1", key=None, models=("tiny-model", "other-model"), port=0):
        self.requests = []
        self.key = key
        self.models = list(models)
        self.base_path = base_path
        self.lock = threading.Lock()
        server = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _record(self, body=None):
                with server.lock:
                    record = {"method": self.command, "path": self.path, "body": body, "at": time.monotonic(),
                              "authorization": self.headers.get("Authorization")}
                    server.requests.append(record)
                return record

            def _send(self, status, answer):
                data = json.dumps(answer).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def _authorized(self):
                if server.key is None or self.headers.get("Authorization") == f"Bearer {server.key}":
                    return True
                self._send(401, {"error": {"message": "Invalid API key", "type": "invalid_request_error"}})
                return False

            def do_OPTIONS(self):
                # Local servers know nothing of CORS: a preflight is an unknown route.
                self._record()
                self._send(404, {"error": {"message": "not found"}})

            def do_GET(self):
                record = self._record()
                if self.path != f"{server.base_path}/models":
                    return self._send(404, {"error": {"message": "not found"}})
                if self._authorized():
                    self._send(200, {"object": "list", "data": [{"id": m, "object": "model"} for m in server.models]})
                record["done"] = time.monotonic()

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                record = self._record(body)
                if self.path != f"{server.base_path}/chat/completions":
                    return self._send(404, {"error": {"message": "not found"}})
                if not self._authorized():
                    return
                if body.get("model") not in server.models:
                    return self._send(404, {"error": {"message": f"model \"{body.get('model')}\" not found"}})
                text = body["messages"][-1]["content"].split("\n\n", 1)[-1]
                self._send(200, {"id": "c1", "object": "chat.completion", "model": body["model"],
                                 "choices": [{"index": 0, "finish_reason": "stop",
                                              "message": {"role": "assistant", "content": f"[{text[::-1]}]"}}]})
                record["done"] = time.monotonic()

        self.server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.port}{self.base_path}"

    def chats(self):
        with self.lock:
            return [r for r in self.requests if r["method"] == "POST"]

    def close(self):
        self.server.shutdown()
        self.server.server_close()
