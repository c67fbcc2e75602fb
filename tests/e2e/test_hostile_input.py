"""Hostile input at the back end: invocations and store values that are too deep or too large,
settings files that are damaged, huge or not files at all, and the X server going away under the
running program. The program keeps running (or ends through its own shutdown), and the user's
file is kept aside or left untouched."""

import json
import os
import subprocess
from pathlib import Path

import pytest

from conftest import App, PageError, wait_until

POST = "window.webkit.messageHandlers.verbastra.postMessage"
# Posts a raw message text, as a page could; answers the reply or the rejection text.
RAW_POST = f"try {{ return await {POST}(%s); }} catch (e) {{ return 'rejected: ' + (e.message ?? e); }}"


def test_invocations_with_a_nul_or_nested_too_deep_are_rejected(app):
    cases = [
        ("NUL", "'{\"cmd\":\"hide_loading\",\"args\":{}}\\u0000trailing'",
         "rejected: invalid invocation: the message holds a NUL character"),
        ("nested 100000 deep",
         "'{\"cmd\":\"hide_loading\",\"args\":{\"v\":' + '['.repeat(100000) + ']'.repeat(100000) + '}}'",
         "rejected: invalid invocation: nested deeper than 64 levels"),
    ]
    for name, message, expected in cases:
        assert app.script("settings", RAW_POST % message) == expected, name
    assert app.invoke("settings", "hide_loading") is None


def test_store_refuses_a_huge_value_and_answers_large_reads_again_and_again(app):
    outcome = app.script("settings", f"""
        const invoke = (cmd, args) => {POST}(JSON.stringify({{ cmd, args }}));
        const rid = await invoke('plugin:store|load', {{ path: 'large.json' }});
        // A reply this large once aborted the program inside the web engine.
        await invoke('plugin:store|set', {{ rid, key: 'large', value: 'y'.repeat(1000 * 1000) }});
        const lengths = [];
        for (let i = 0; i < 3; i++) {{
            const [value, exists] = await invoke('plugin:store|get', {{ rid, key: 'large' }});
            lengths.push(exists ? value.length : -1);
        }}
        let refused = '';
        try {{
            await invoke('plugin:store|set', {{ rid, key: 'huge', value: 'x'.repeat(50 * 1024 * 1024) }});
        }} catch (e) {{ refused = String(e.message ?? e); }}
        return {{ refused, lengths }};
    """, timeout=120)
    assert outcome["lengths"] == [1000 * 1000] * 3
    assert "value too large" in outcome["refused"]
    assert app.invoke("settings", "hide_loading") is None


def _other_users_file(home):
    if os.geteuid() != 0:
        return Path("/etc/passwd")
    theirs = home / "elsewhere" / "theirs.json"
    theirs.parent.mkdir(parents=True, exist_ok=True)
    theirs.write_text(json.dumps({"settings": {"provider": "theirs"}}))
    os.chown(theirs, 65534, 65534)
    return theirs


def _fifo(home):
    fifo = home / "elsewhere" / "fifo"
    fifo.parent.mkdir(parents=True, exist_ok=True)
    os.mkfifo(fifo)
    return fifo


def _snapshot(path):
    """What stands at `path`, to tell whether it was touched."""
    if path.is_symlink():
        target = path.resolve()
        contents = target.read_bytes() if target.is_file() else None
        return ("link", os.readlink(path), contents)
    if path.is_dir():
        return ("folder", sorted(p.name for p in path.iterdir()))
    if path.is_fifo():
        return ("fifo",)
    return ("file", path.read_bytes())


WRONG_TYPES = json.dumps({"settings": {
    "apiKeys": ["sk-in-an-array"], "apiKey": 42, "provider": {"x": 1}, "model": 5, "shortcut": 7, "popupShortcut": [],
    "sourceLang": None, "targetLang": False, "autoStart": "yes", "enhanceEnabled": 3, "enhanceShortcut": {},
    "soundEnabled": "no", "loadingEnabled": [], "unknown": {"kept": True}}})
DEEP = '{"settings": {"deep": ' + "[" * 100000 + "]" * 100000 + "}}"
HUGE = '{"settings": {"provider": "groq", "notes": "' + "n" * (50 * 1024 * 1024) + '"}}'

# (name, make(settings path, home), what happens to it): "read" (the store reads it; what the
# page then saves is the page's business), "aside" (renamed, same bytes, a fresh file written) or
# "untouched" (the same thing stays, nothing written through it).
HOSTILE_FILES = [
    ("wrong types in every field", lambda at, home: at.write_text(WRONG_TYPES), "read"),
    ("nested 100000 deep", lambda at, home: at.write_text(DEEP), "aside"),
    ("50 MB", lambda at, home: at.write_text(HUGE), "aside"),
    ("folder", lambda at, home: (at.mkdir(), (at / "inside").write_text("keep me")), "untouched"),
    ("FIFO", lambda at, home: os.mkfifo(at), "untouched"),
    ("link to another user's file", lambda at, home: at.symlink_to(_other_users_file(home)), "untouched"),
    ("link to a FIFO", lambda at, home: at.symlink_to(_fifo(home)), "untouched"),
    ("link to nothing", lambda at, home: at.symlink_to(home / "elsewhere" / "missing.json"), "untouched"),
]


@pytest.mark.parametrize("name,make,outcome", HOSTILE_FILES, ids=[case[0] for case in HOSTILE_FILES])
def test_program_starts_on_a_hostile_settings_file_and_keeps_it(start_app, app_home, name, make, outcome):
    data = app_home / "data" / "com.verbastra.app"
    data.mkdir(parents=True)
    settings = data / "settings.json"
    make(settings, app_home)
    before = _snapshot(settings)
    original = settings.read_bytes() if outcome == "aside" else None

    app = start_app()
    app.connect()
    app.wait_page_ready()
    if outcome == "read":
        wait_until(lambda: '"unknown":{"kept":true}' in app.output(), what="the file's contents restored")
        wait_until(lambda: "[AutoSave] Settings saved" in app.output(), what="first auto-save")
        assert isinstance(json.loads(settings.read_text())["settings"], dict)
        return
    if outcome == "aside":
        wait_until(lambda: "[AutoSave] Settings saved" in app.output(), what="first auto-save")
        kept = [p for p in data.iterdir() if ".corrupt-" in p.name]
        assert len(kept) == 1, kept
        assert kept[0].read_bytes() == original
        assert json.loads(settings.read_text())["settings"]["provider"] == "builtin"
        return

    wait_until(lambda: "Failed to load settings:" in app.output(), what="the refusal in the console")
    assert "left untouched" in app.output()
    # Asked again (as a save would), it is still refused; nothing was written through it.
    with pytest.raises(PageError, match="left untouched"):
        app.invoke("settings", "plugin:store|load", {"path": "settings.json"})
    assert app.invoke("settings", "hide_loading") is None
    assert _snapshot(settings) == before
    assert sorted(p.name for p in data.iterdir()) == ["settings.json"]


def test_settings_file_linked_to_the_users_own_file_is_written_through(start_app, app_home):
    dotfiles = app_home / "dotfiles"
    dotfiles.mkdir()
    target = dotfiles / "verbastra.json"
    target.write_text(json.dumps({"settings": {"provider": "groq", "soundEnabled": False}}))
    data = app_home / "data" / "com.verbastra.app"
    data.mkdir(parents=True)
    (data / "settings.json").symlink_to(target)

    app = start_app()
    app.connect()
    app.wait_page_ready()
    wait_until(lambda: "[AutoSave] Settings saved" in app.output(), what="first auto-save")
    assert (data / "settings.json").is_symlink()
    assert os.readlink(data / "settings.json") == str(target)
    saved = json.loads(target.read_text())["settings"]
    # The page's own save (every field) went to the target, with what it restored from there.
    assert saved["provider"] == "groq" and saved["soundEnabled"] is False and "shortcut" in saved
    assert sorted(p.name for p in dotfiles.iterdir()) == ["verbastra.json"]


def test_losing_the_x_server_ends_the_program_through_its_shutdown(start_app, app_home):
    ready_read, ready_write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(ready_write), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
                            pass_fds=(ready_write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(ready_write)
    try:
        with os.fdopen(ready_read) as ready:
            display = ":" + ready.readline().strip()
        app = start_app(extra_env={"DISPLAY": display})
        app.connect()
        app.wait_page_ready()
        wait_until(lambda: "[AutoSave] Settings saved" in app.output(), what="first auto-save")
        xvfb.kill()
        xvfb.wait()
        status = app.wait_exit(timeout=30)
    finally:
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()
    assert status == 0, app.output()[-3000:]
    assert "the connection to the X display was lost; ending" in app.output()
    assert "ending before the settings file was written" not in app.output()
    assert json.loads(app.settings_file.read_text())["settings"]["provider"] == "builtin"
