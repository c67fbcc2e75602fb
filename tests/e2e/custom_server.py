"""A stand-in for the user's own OpenAI-compatible server (Ollama, LM Studio, llama.cpp): speaks
chat completions and the model list under any base path, sends no CORS headers at all (as local
servers do not), optionally wants a key, and records every request. Binds a free loopback port."""

import time

from loopback_server import JsonHandler, LoopbackServer


class CustomServer(LoopbackServer):
    def __init__(self, base_path="/v1", key=None, models=("tiny-model", "other-model"), port=0):
        super().__init__()
        self.key = key
        self.models = list(models)
        self.base_path = base_path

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
                self.send_json(200, {"id": "c1", "object": "chat.completion", "model": body["model"],
                                     "choices": [{"index": 0, "finish_reason": "stop",
                                                  "message": {"role": "assistant", "content": f"[{text[::-1]}]"}}]})
                record["done"] = time.monotonic()

        self.serve(self.bind(Handler, port))

    @property
    def base_url(self):
        return f"http://127.0.0.1:{self.port}{self.base_path}"

    def chats(self):
        with self.lock:
            return [r for r in self.requests if r["method"] == "POST"]
