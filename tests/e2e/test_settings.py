"""The settings file: what the program keeps, and API keys that never stay in the clear."""

import json

from conftest import wait_until

PLAIN_KEY = "sk-e2e-plain-0123456789"


def read_settings(app):
    try:
        return json.loads(app.settings_file.read_text())["settings"]
    except (OSError, ValueError, KeyError):
        return None


def page_settings(app):
    """The settings as a page reads them back through the settings store."""
    return app.script("settings", """
        const call = (cmd, args) => window.webkit.messageHandlers.verbastra.postMessage(JSON.stringify({ cmd, args }));
        const rid = await call('plugin:store|load', { path: 'settings.json' });
        const [value] = await call('plugin:store|get', { rid, key: 'settings' });
        return value;
    """)


def test_plain_key_is_protected_and_still_there_after_a_restart(start_app, app_home):
    data = app_home / "data" / "com.verbastra.app"
    data.mkdir(parents=True)
    (data / "settings.json").write_text(json.dumps(
        {"settings": {"provider": "openai", "model": "gpt-4o", "apiKeys": {"openai": PLAIN_KEY}}}))

    app = start_app()
    app.connect()
    app.wait_page_ready()
    wait_until(lambda: "[AutoSave] Settings saved" in app.output(), what="first auto-save")
    saved = read_settings(app)
    assert saved["provider"] == "openai" and saved["model"] == "gpt-4o"
    assert PLAIN_KEY not in app.settings_file.read_text()
    assert saved["apiKeys"]["openai"] is not None  # a reference to the keyring, not nothing
    assert PLAIN_KEY not in app.output()
    app.stop()

    again = start_app()
    again.connect()
    again.wait_page_ready()
    restored = page_settings(again)
    assert restored["apiKeys"]["openai"] == PLAIN_KEY
    assert restored["provider"] == "openai"
    assert PLAIN_KEY not in again.output()


def test_unreadable_file_is_kept_aside(start_app, app_home):
    data = app_home / "data" / "com.verbastra.app"
    data.mkdir(parents=True)
    (data / "settings.json").write_text('{"settings": {"provider": "groq", "apiKeys": {"groq": "gsk_kept')

    app = start_app()
    app.connect()
    app.wait_page_ready()
    wait_until(lambda: "[AutoSave] Settings saved" in app.output(), what="first auto-save")
    kept = [p for p in data.iterdir() if p.name.startswith("settings.json.") and "corrupt" in p.name]
    assert len(kept) == 1
    assert "gsk_kept" in kept[0].read_text()
