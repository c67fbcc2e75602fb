"""The user's own OpenAI-compatible server as the provider, in the real program: a loopback server
that sends no CORS headers, with and without a key, down and back, and a changed address."""

import json

import pytest

from conftest import press_like_a_person, started, wait_for_stopped_run_end, wait_until
from custom_server import CustomServer

KEY = "local-key-7Qz3"


def started_without_loading(start_app, settings):
    # No loading window: the settings window's page alone runs the presses, so a change typed
    # into it applies to the next run.
    return started(start_app, {"loadingEnabled": False, **settings})


def custom(base_url, **more):
    return {"provider": "custom", "customBaseURL": base_url, "customModel": "tiny-model", "model": "tiny-model", **more}


def type_into(app, element_id, text):
    """Sets a settings field as typing does (the page sees an input event)."""
    app.script("settings", f"""
        const field = document.getElementById({json.dumps(element_id)});
        field.value = {json.dumps(text)};
        field.dispatchEvent(new Event('input', {{ bubbles: true }}));
        return true;
    """)


def failures(app):
    return [line for line in app.output().splitlines() if "[Translate] ERROR:" in line]


@pytest.fixture
def servers():
    made = []

    def make(**kwargs):
        server = CustomServer(**kwargs)
        made.append(server)
        return server

    yield make
    for server in made:
        server.close()


def test_a_server_without_cors_headers_answers_the_run_and_lists_its_models(start_app, target, servers):
    server = servers()
    app = started_without_loading(start_app, custom(server.base_url))
    # The settings window asks the server for its models.
    wait_until(lambda: app.script("settings", """
        const list = document.getElementById('settings-custom-server-models');
        return list ? [...list.options].map((o) => o.value).filter(Boolean) : null;
    """) == ["tiny-model", "other-model"], what="server models offered")

    text = target("hello there")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "[ereht olleh]", what="selection replaced by the server's answer")
    chat = server.chats()[0]
    assert chat["path"] == "/v1/chat/completions"
    assert chat["body"]["model"] == "tiny-model"
    assert chat["authorization"] is None
    # The web view skipped the CORS checks for this server: no preflight was sent.
    assert [r for r in server.requests if r["method"] == "OPTIONS"] == []


def test_a_server_that_wants_a_key_works_with_it_and_says_so_without(start_app, target, servers):
    server = servers(key=KEY)
    app = started_without_loading(start_app, custom(server.base_url))
    text = target("secret words")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: failures(app), what="the run's failure")
    assert "[Translate] ERROR: Invalid API key" in failures(app)[-1]
    wait_for_stopped_run_end(app, "[Translate] ERROR:", 0)
    assert text.text() == "secret words"

    type_into(app, "settings-api-key", KEY)
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "[sdrow terces]", what="replaced with the key")
    assert server.chats()[-1]["authorization"] == f"Bearer {KEY}"
    assert KEY not in app.output()


def test_server_down_fails_clearly_and_a_new_address_works_at_once(start_app, target, servers):
    gone = CustomServer()
    down_url = gone.base_url
    gone.close()
    app = started_without_loading(start_app, custom(down_url))
    text = target("keep me")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: failures(app), timeout=30, what="the run's failure")
    assert f"[Translate] ERROR: Cannot reach {down_url}: " in failures(app)[-1]
    wait_for_stopped_run_end(app, "[Translate] ERROR:", 0)
    assert text.text() == "keep me"

    # Another server under another path: the page may reach it as soon as the address is typed.
    server = servers(base_path="/alt/v1")
    type_into(app, "settings-custom-base", server.base_url)
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "[em peek]", what="replaced through the new address")
    assert server.chats()[-1]["path"] == "/alt/v1/chat/completions"


def test_a_plain_http_remote_address_never_gets_the_key(start_app, target, servers):
    app = started_without_loading(start_app, custom("http://192.0.2.10:11434/v1", apiKeys={"custom": KEY}))
    text = target("stay local")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: failures(app), what="the run's failure")
    assert "Refusing to send the API key over unencrypted http to http://192.0.2.10:11434/v1" in failures(app)[-1]
    wait_for_stopped_run_end(app, "[Translate] ERROR:", 0)
    assert text.text() == "stay local"
    assert KEY not in app.output()
