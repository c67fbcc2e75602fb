"""The program starts, shows its settings page, answers its pages and ends cleanly."""

import subprocess

import pytest

from conftest import (PageError, active_window, close_like_a_user, clipboard_text, held_keys, run, wait_until, window_geometry,
                      window_manager_caught_up, windows_named, xprop)
from tray import live_tray_items

SCREEN_W, SCREEN_H = 1280, 1024


def test_settings_window_at_start(app):
    settings = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window")
    assert len(settings) == 1
    x, y, w, h = window_geometry(settings[0])
    assert (w, h) == (850, 480)
    assert abs((x + w / 2) - SCREEN_W / 2) <= 2 and abs((y + h / 2) - SCREEN_H / 2) <= 30
    wait_until(lambda: active_window() == settings[0], what="settings window focused")
    assert windows_named("Translation", app.process.pid) == []

    # The page was served from memory and styled by its stylesheet.
    page = app.script("settings", """
        const style = getComputedStyle(document.documentElement);
        return { title: document.title, url: location.href, background: style.backgroundColor,
                 color: style.color, text: document.getElementById('root').textContent };
    """)
    assert page["title"] == "Lexoria"
    assert page["url"] == "verbastra://app/index.html"
    assert page["background"] == "rgb(249, 250, 251)"
    assert page["color"] == "rgb(17, 24, 39)"
    assert page["text"]


def test_assets_are_served_by_exact_path(app):
    result = app.script("settings", """
        const out = {};
        const scripts = [...document.querySelectorAll('script[src]')].map((s) => new URL(s.src).pathname);
        const styles = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname);
        // Chunks the entry script loads later, on first use, are served the same way.
        const entry = await (await fetch(scripts[0])).text();
        const chunks = [...new Set([...entry.matchAll(/\\.\\/([\\w-]+\\.js)/g)].map((m) => '/assets/' + m[1]))];
        for (const path of [...scripts, ...styles, ...chunks, '/nope.js', '/assets/']) {
          const r = await fetch(path);
          out[path] = [r.status, r.headers.get('content-type')];
        }
        return { scripts, styles, chunks, out };
    """)
    assert len(result["scripts"]) == 1 and result["scripts"][0].startswith("/assets/index-")
    assert result["out"][result["scripts"][0]] == [200, "text/javascript; charset=utf-8"]
    assert result["out"][result["styles"][0]][0] == 200
    assert result["chunks"]
    for chunk in result["chunks"]:
        assert result["out"][chunk] == [200, "text/javascript; charset=utf-8"], chunk
    assert result["out"]["/nope.js"][0] == 404
    assert result["out"]["/assets/"][0] == 404


def test_bridge_answers_every_invocation(app):
    assert app.invoke("settings", "play_sound", {"soundType": "start"}) is None
    with pytest.raises(PageError, match=r"^invalid args `soundType` for command `play_sound`: "):
        app.invoke("settings", "play_sound", {})
    for name in ("open_url", "Simulate_copy"):
        with pytest.raises(PageError, match="not found"):
            app.invoke("settings", name)
    with pytest.raises(PageError, match=r"plugin:shell\|execute"):
        app.invoke("settings", "plugin:shell|execute", {"program": "sh"})
    with pytest.raises(PageError, match=r"plugin:clipboard-manager\|read_image"):
        app.invoke("settings", "plugin:clipboard-manager|read_image")
    with pytest.raises(PageError, match="only http, https, mailto and tel"):
        app.invoke("settings", "plugin:shell|open", {"path": "file:///etc/passwd"})
    assert app.invoke("settings", "show_loading") is None
    assert app.invoke("settings", "show_loading", {"x": None, "y": None}) is None


def test_events_travel_between_pages_as_arguments(app):
    app.invoke("settings", "show_popup")
    app.wait_page_ready("popup")
    app.script("popup", """
        window.__got = [];
        await window.webkit.messageHandlers.verbastra.postMessage(JSON.stringify({
          cmd: 'plugin:event|listen', args: { event: 'e2e-test', handler: { __channel__: 99001 } } }));
        const original = window.__verbastraDeliver;
        window.__verbastraDeliver = (id, payload) => { if (id === 99001) window.__got.push(payload); else original(id, payload); };
        return null;
    """)
    tricky = {"text": "</script><script>alert(1)</script>', \"quote\" \\ back"}
    app.invoke("settings", "plugin:event|emit", {"event": "e2e-test", "payload": tricky})
    got = wait_until(lambda: app.script("popup", "return window.__got;"), what="event in the popup")
    import json
    message = json.loads(got[0])
    assert message["event"] == "e2e-test" and message["payload"] == tricky


def test_navigation_away_is_refused(app):
    # Let through, a navigation asks the page to unload as soon as the program's answer arrives;
    # the program answers before the page runs the next script it is sent.
    app.script("settings", """
        window.__unloading = false;
        addEventListener('beforeunload', () => { window.__unloading = true; });
        location.href = 'http://127.0.0.1:9/';
        return null;
    """)
    assert app.script("settings", "return [location.href, window.__unloading];") == ["verbastra://app/index.html", False]


def test_closing_the_last_window_ends_the_program(app):
    settings = wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window")
    close_like_a_user(settings[0])
    assert app.wait_exit() == 0


def test_closing_settings_keeps_running_while_popup_exists(app):
    app.invoke("settings", "show_popup")
    app.invoke("settings", "hide_popup")
    settings = windows_named("Verbastra", app.process.pid)
    close_like_a_user(settings[0])
    wait_until(lambda: windows_named("Verbastra", app.process.pid) == [], what="settings closed")
    # The program has handled the close; a page call it still answers comes after any quit it began.
    assert app.script("popup", "return 1;") == 1
    assert app.process.poll() is None


@pytest.mark.parametrize("args, shown", [((), True), (("--minimized",), False)])
def test_a_second_start_hands_over_to_the_running_program(start_app, app_home, args, shown):
    first = start_app()
    first.connect()
    first.wait_page_ready()
    window = wait_until(lambda: windows_named("Verbastra", first.process.pid), what="settings window")[0]
    wait_until(lambda: len(live_tray_items()) == 1, what="the first program's tray item")
    first.invoke("settings", "hide_settings_window")
    wait_until(lambda: windows_named("Verbastra", first.process.pid) == [], what="settings window hidden")

    # The same user's folders; only the harness's own files (log, driver socket) are apart.
    second_home = app_home / "second"
    second_home.mkdir()
    shared = {"XDG_DATA_HOME": str(app_home / "data"), "XDG_CONFIG_HOME": str(app_home / "config")}
    second = start_app(extra_env=shared, args=args, home=second_home)
    assert second.wait_exit(timeout=10) == 0
    assert "already running" in second.output()
    # It made no page, so it neither read nor wrote the settings file.
    assert "[Settings]" not in second.output() and "[AutoSave]" not in second.output()

    if shown:
        # The very window of the start (850 x 480), not a new one.
        assert wait_until(lambda: windows_named("Verbastra", first.process.pid), what="settings window shown") == [window]
        assert window_geometry(window)[2:] == (850, 480)
    else:
        # A login start leaves the running program as it is. The hand-over was answered before the
        # second start ended; a page call and a window manager round trip later, a window it showed
        # would be mapped.
        assert first.script("settings", "return 1;") == 1
        window_manager_caught_up()
        assert windows_named("Verbastra", first.process.pid) == []
    assert first.process.poll() is None
    assert len(live_tray_items()) == 1


def test_fatal_start_failure_prints_one_line(tmp_path):
    from conftest import PROGRAM
    result = subprocess.run([str(PROGRAM)], env={"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "DISPLAY": ":9999"},
                            capture_output=True, text=True, timeout=20)
    assert result.returncode != 0
    assert result.stderr.strip().splitlines()[-1].startswith("verbastra: cannot open the display")


def test_copy_and_paste_keystrokes_reach_the_focused_application(app, target):
    field = target("selected words")
    field.focus_and_select_all()
    assert app.invoke("settings", "simulate_copy") is None
    wait_until(lambda: clipboard_text() == "selected words", what="copied selection")

    subprocess.run(["xclip", "-selection", "clipboard"], input="pasted text", text=True, check=True)
    field.focus_and_select_all()
    assert app.invoke("settings", "simulate_paste") is None
    wait_until(lambda: field.text() == "pasted text", what="pasted text in the field")
    assert held_keys() == []


def test_no_modifier_is_left_down_after_a_failed_call(start_app, target):
    # A keyboard map without a "c" makes the copy fail after Control went down.
    app = start_app()
    app.connect()
    app.wait_page_ready()
    c_code = run("sh", "-c", "xmodmap -pke | awk '$4 == \"c\" {print $2; exit}'").stdout.strip()
    run("xmodmap", "-e", f"keycode {c_code} = NoSymbol")
    try:
        with pytest.raises(PageError, match=r"^you tried to simulate invalid input: \("):
            app.invoke("settings", "simulate_copy")
        assert held_keys() == []
    finally:
        run("xmodmap", "-e", f"keycode {c_code} = c C")
