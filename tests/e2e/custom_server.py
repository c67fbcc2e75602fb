"""A stand-in for the user's own OpenAI-compatible server (Ollama, LM Studio, llama.cpp): speaks
chat completions and the model list under any base path, sends no CORS headers at all (as local
servers do not), optionally wants a key, and records every request. Binds a free loopback port.

With `stream=True` it answers a request that asks for a stream with server-sent events, one word
a chunk: the first half of the words at once, the rest once `release_rest()` has been called
(at once unless `hold_rest()` came first), then `data: [DONE]`. Without it, such a request is
answered in one piece, as servers that ignore `stream` do."""

import json
import threading
import time

from loopback_server import JsonHandler, LoopbackServer


class CustomServer(LoopbackServer):
    # A held answer that is never released ends here, so a failed test leaves no thread behind.
    HOLD_LIMIT_S = 60

    def __init__(self, base_path="/v1", key=None, models=("tiny-model", "other-model"), port=0, stream=False):
        super().__init__()
        self.key = key
        self.models = list(models)
        self.base_path = base_path
        self.stream = stream
        self._rest = threading.Event()
        self._rest.set()

        class Handler(JsonHandler):
            def _record(self, body=None):
                return self.stand_in.record(method=self.command, path=self.path, body=body,
                                            authorization=self.headers.get("Authorization"))

            def _authorized(self):
                server = self.stand_in
                if server.key is None or self.headers.get("Authorization") == f"Bearer {server.key}":
                    return True
                self.send_json(401, {"error": {"message": "Invalid API key", "type": "invalid_request_error"}})
                return False

            def do_OPTIONS(self):
                # Local servers know nothing of CORS: a preflight is an unknown route.
                self._record()
                self.send_json(404, {"error": {"message": "not found"}})

            def do_GET(self):
                server = self.stand_in
                record = self._record()
                if self.path != f"{server.base_path}/models":
                    return self.send_json(404, {"error": {"message": "not found"}})
                if self._authorized():
                    self.send_json(200, {"object": "list", "data": [{"id": m, "object": "model"} for m in server.models]})
                record["done"] = time.monotonic()

            def do_POST(self):
                server = self.stand_in
                body = self.read_json()
                record = self._record(body)
                if self.path != f"{server.base_path}/chat/completions":
                    return self.send_json(404, {"error": {"message": "not found"}})
                if not self._authorized():
                    return
                if body.get("model") not in server.models:
                    return self.send_json(404, {"error": {"message": f"model \"{body.get('model')}\" not found"}})
                text = body["messages"][-1]["content"].split("\n\n", 1)[-1]
                answer = f"[{text[::-1]}]"
                if server.stream and body.get("stream") is True:
                    return self._send_events(body["model"], answer, record)
                self.send_json(200, {"id": "c1", "object": "chat.completion", "model": body["model"],
                                     "choices": [{"index": 0, "finish_reason": "stop",
                                                  "message": {"role": "assistant", "content": answer}}]})
                record["done"] = time.monotonic()

            def _send_events(self, model, answer, record):
                def event(delta, finish=None):
                    chunk = {"id": "c1", "object": "chat.completion.chunk", "model": model,
                             "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]}
                    return f"data: {json.dumps(chunk)}\n\n".encode()

                # Words with the blank before them, so the pieces add up to the answer.
                words = answer.split(" ")
                pieces = [words[0]] + [" " + w for w in words[1:]]
                half = (len(pieces) + 1) // 2
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                self.wfile.write(event({"role": "assistant", "content": ""}))
                for piece in pieces[:half]:
                    self.wfile.write(event({"content": piece}))
                self.wfile.flush()
                record["first_half"] = time.monotonic()
                self.stand_in._rest.wait(self.stand_in.HOLD_LIMIT_S)
                for piece in pieces[half:]:
                    self.wfile.write(event({"content": piece}))
                self.wfile.write(event({}, "stop"))
                self.wfile.write(b"data: [DONE]\n\n")
                self.wfile.flush()
                record["done"] = time.monotonic()

        self.serve(self.bind(Handler, port))

    def hold_rest(self):
        """Streamed answers from now on wait after their first half."""
        self._rest.clear()

    def release_rest(self):
        self._rest.set()

    def close(self):
        self.release_rest()
        super().close()

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.port}{self.base_path}"

    def chats(self):
        with self.lock:
            return [r for r in self.requests if r["method"] == "POST"]
