"""The settings window driven like a person: a key typed into the real field, a shortcut
recorded by pressing keys, a run watched in the console and copied, and a shortcut that another
program already holds."""

import json
import subprocess

import pytest

from conftest import (XLIB_PRELUDE, active_window, clipboard_text, combination_free, held_keys, press_like_a_person, run,
                      started, wait_for_run_end, wait_until, window_geometry, windows_named)
from hosted_stub import HostedStub

TYPED_KEY = "gsk_e2eTypedKey0123456789"


@pytest.fixture
def stub():
    server = HostedStub()
    server.reply(200, lambda body: {"translatedText": f"<{body['text']}|{body['targetLang']}>", "provider": "stub"})
    yield server
    server.close()


def page(app, body):
    return app.script("settings", body)


def settings_window(app):
    return wait_until(lambda: windows_named("Verbastra", app.process.pid), what="settings window")[0]


def click(app, selector):
    """A real pointer click on an element of the settings page (a person's click, with the
    user activation that a script's click() does not give)."""
    win = settings_window(app)
    run("xdotool", "windowactivate", "--sync", str(win))
    wait_until(lambda: active_window() == win, what="settings window focused")
    left, top = page(app, f"""
        const element = document.querySelector({json.dumps(selector)});
        element.scrollIntoView({{ block: 'center', behavior: 'instant' }});
        const r = element.getBoundingClientRect();
        return [r.left + r.width / 2, r.top + r.height / 2];
    """)
    x, y, _, _ = window_geometry(win)
    run("xdotool", "mousemove", "--sync", str(int(x + left)), str(int(y + top)), "click", "1")


def show_tab(app, name):
    page(app, f"document.getElementById('settings-tab-{name}').click(); return true;")


def console_lines(app):
    return page(app, "return [...document.querySelectorAll('.console__line')].map((l) => l.textContent);")


def stored_settings(app):
    try:
        return json.loads(app.settings_file.read_text())["settings"]
    except (OSError, ValueError, KeyError):
        return None


def test_typed_key_is_kept_in_the_keyring_and_comes_back(start_app):
    app = started(start_app)
    page(app, """
        const select = document.getElementById('settings-provider');
        select.value = 'groq';
        select.dispatchEvent(new Event('change', { bubbles: true }));
        return true;
    """)
    wait_until(lambda: page(app, "return !!document.getElementById('settings-api-key');"), what="key field")
    click(app, "#settings-api-key")
    wait_until(lambda: page(app, "return document.activeElement?.id;") == "settings-api-key", what="key field focused")

    run("xdotool", "type", "--delay", "30", TYPED_KEY)
    wait_until(lambda: page(app, "return document.getElementById('settings-api-key').value;") == TYPED_KEY, what="key typed")
    # The save that follows the last keystroke: every save begun so far has finished, and one came after typing.
    begun = app.output().count("[Settings] Saving settings:")
    wait_until(lambda: app.output().count("[AutoSave] Settings saved") > begun
               and app.output().count("[AutoSave] Settings saved") == app.output().count("[Settings] Saving settings:"),
               what="key saved")
    saved = stored_settings(app)
    assert saved["provider"] == "groq"
    assert saved["apiKeys"]["groq"] not in (None, "", TYPED_KEY)
    assert TYPED_KEY not in app.settings_file.read_text()
    assert TYPED_KEY not in app.output()
    app.stop()

    again = started(start_app)
    wait_until(lambda: page(again, "return document.getElementById('settings-api-key')?.value;") == TYPED_KEY,
               what="key restored into the field")
    assert page(again, "return document.getElementById('settings-api-key').type;") == "password"
    assert TYPED_KEY not in again.output()


def test_recorded_shortcut_replaces_text_and_the_old_one_is_released(start_app, stub, target):
    app = started(start_app)
    show_tab(app, "shortcuts")
    click(app, ".record-button--translate")
    wait_until(lambda: page(app, "return document.querySelector('.shortcut-box--recording')?.textContent;") == "Press keys...",
               what="recording")
    press_like_a_person("ctrl", "alt", "k")
    wait_until(lambda: "Control+Alt+K" in page(app, "return document.querySelector('.shortcut-box__text')?.textContent ?? '';"),
               what="recorded accelerator shown")
    wait_until(lambda: "[Shortcut] Successfully registered" in app.output().rpartition("Attempting to register: Control+Alt+K")[2],
               what="new accelerator registered")
    wait_until(lambda: (stored_settings(app) or {}).get("shortcut") == "Control+Alt+K", what="accelerator saved")
    assert held_keys() == []

    text = target("good morning")
    text.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")
    press_like_a_person("ctrl", "alt", "k")
    wait_until(lambda: text.text() == "<good morning|en>", what="selection replaced by the new accelerator")
    wait_for_run_end(app, successes)  # else the old accelerator's press would be refused as busy

    # Let go: another program may take the old accelerator now.
    wait_until(lambda: combination_free("ctrl", "alt", "t"), what="old accelerator let go")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    # A marker run on the new accelerator: a run of the old press would have come first (or kept
    # this one from starting).
    text.focus_and_select_all()
    run("xdotool", "type", "--delay", "20", "marker")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "k")
    wait_until(lambda: text.text() == "<marker|en>", what="the marker run's text")
    assert [t["body"]["text"] for t in stub.translations()] == ["good morning", "marker"]


def test_a_run_shows_in_the_console_and_copy_puts_it_on_the_clipboard(start_app, stub, target):
    app = started(start_app)
    text = target("hello there")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<hello there|en>", what="selection replaced")
    wait_for_run_end(app, 0)

    lines = console_lines(app)
    run_lines = [line for line in lines if "[LOG] [Translate]" in line]
    assert run_lines, lines
    # The shortcut's own lines stay out; only the start line saying how this session takes them shows.
    assert not [line for line in lines if "[Shortcut]" in line and "This session's shortcuts" not in line]

    # Watch the web view's own clipboard access, which Copy uses first.
    page(app, """
        const write = navigator.clipboard.writeText.bind(navigator.clipboard);
        window.__copies = [];
        navigator.clipboard.writeText = (text) => write(text).then(() => { window.__copies.push('written'); });
        return true;
    """)
    click(app, ".console__copy")
    wait_until(lambda: clipboard_text() == "\n".join(lines), what="console lines on the clipboard")
    assert page(app, "return window.__copies;") == ["written"]
    assert "Copied!" in page(app, "return document.querySelector('.toasts').textContent;")


# Holds an accelerator the way another desktop program would: a passive grab on the root window,
# for every NumLock/CapsLock variant, until its standard input closes.
GRABBER = XLIB_PRELUDE + r'''
display = x.XOpenDisplay(None)
root = x.XDefaultRootWindow(display)
keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(b"x"))
CONTROL, ALT, LOCK, NUMLOCK = 4, 8, 2, 16
for extra in (0, LOCK, NUMLOCK, LOCK | NUMLOCK):
    x.XGrabKey(display, keycode, CONTROL | ALT | extra, root, 1, 1, 1)
x.XSync(display, 0)
print("grabbed", flush=True)
sys.stdin.read()
'''


@pytest.fixture
def foreign_grab():
    holder = subprocess.Popen(["/usr/bin/python3", "-c", GRABBER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "grabbed"
    yield
    holder.stdin.close()
    holder.wait(timeout=5)


def test_an_accelerator_held_by_another_program_is_shown_as_not_active(start_app, foreign_grab):
    app = started(start_app, {"shortcut": "Control+Alt+X"}, registered=1)
    wait_until(lambda: "[Shortcut] Failed to register:" in app.output(), what="registration refused")
    show_tab(app, "shortcuts")
    error = wait_until(lambda: page(app, "return document.querySelector('.shortcut-error')?.textContent;"), what="card error")
    assert error.startswith("Not active: ")
    assert "Control+Alt+X" in error and "already taken by another program" in error
    card = page(app, "return document.querySelector('.shortcut-error').closest('section').getAttribute('aria-labelledby');")
    assert card == "shortcut-title-translate"
    assert page(app, "return document.querySelectorAll('.statusbar__binding--failed').length;") == 1
    failures = [line for line in console_lines(app) if "[Shortcut]" in line and "This session's shortcuts" not in line]
    assert failures and all("[ERR] [Shortcut] Failed to register:" in line for line in failures)


@pytest.fixture
def layout_restored():
    """Whatever a test does to the keyboard layout, the next test starts on the one before."""
    before = dict(line.split(":", 1) for line in run("setxkbmap", "-query").stdout.splitlines() if ":" in line)
    yield
    run("setxkbmap", "-rules", before["rules"].strip(), "-model", before["model"].strip(),
        "-layout", before["layout"].strip())


def test_a_shortcut_a_new_layout_lacks_is_not_active_until_the_layout_comes_back(start_app, layout_restored):
    app = started(start_app, {"shortcut": "Control+Alt+T"})
    show_tab(app, "shortcuts")
    card_error = "return document.querySelector('#shortcut-error-translate')?.textContent ?? null;"
    assert page(app, card_error) is None

    # A Cyrillic layout has no key that types a Latin T.
    run("setxkbmap", "-layout", "ru")
    error = wait_until(lambda: page(app, card_error), what="the card saying the shortcut is lost")
    assert error == ("Not active: Shortcut Control+Alt+T stopped working with the new keyboard layout: "
                     "the keyboard has no key for it")
    # The popup's Control+Alt+P is gone with it.
    assert page(app, "return document.querySelectorAll('.statusbar__binding--failed').length;") == 2

    run("setxkbmap", "-layout", "us")
    wait_until(lambda: page(app, card_error) is None, what="the card clearing once the layout is back")
    assert page(app, "return document.querySelectorAll('.statusbar__binding--failed').length;") == 0
    mark = len(app.output())
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: "[Shortcut] Triggering callback" in app.output()[mark:], what="the shortcut working again")


def test_screen_readers_read_the_status_bar_and_the_file_menu_with_linux_key_names(start_app):
    from test_popup_loading import accessible_tree

    app = start_app(extra_env={"NO_AT_BRIDGE": "0"})
    app.connect()
    app.wait_page_ready()
    pid = app.process.pid

    def read(node_wanted):
        nodes = accessible_tree("Verbastra", pid)
        return nodes if any(node_wanted(role, name, text) for role, name, text in nodes) else None

    # The status bar: each piece is a list item with its text or its name.
    nodes = wait_until(lambda: read(lambda role, _, text: role == "list item" and text == "Ctrl+Alt+T Translate"),
                       what="status bar in the accessibility tree")
    items = {name or text for role, name, text in nodes if role == "list item"}
    assert {"Ctrl+Alt+T Translate", "Ctrl+Alt+P Popup", "Provider: Free (Built-in)", "Sound on",
            "Version 1.0.0"} <= items, items

    # The File menu, opened as a click opens it: its items read with their keys.
    page(app, "document.querySelector('[data-menu-title=\"File\"]').click(); return true;")
    nodes = wait_until(lambda: read(lambda role, name, _: role == "menu item" and name == "Quit Ctrl+Q"),
                       what="File menu in the accessibility tree")
    assert any(role == "menu item" and name == "Hide Window Ctrl+H" for role, name, _ in nodes)
    for symbol in "⌘⌥⌃⇧":
        assert not any(symbol in (name + text) for _, name, text in nodes), symbol


def test_start_at_login_clicked_follows_at_once_and_survives_an_immediate_quit(start_app, app_home):
    """The checkbox clicked like a person: the login entry follows each click, and a tray "Quit"
    given right after the last click (well inside the auto-save's quiet time) still keeps it."""
    from tray import TrayMenu

    entry = app_home / "config" / "autostart" / "com.verbastra.app.desktop"
    app = started(start_app)
    checkbox = "input[type=checkbox]"  # the General tab's only checkbox
    click(app, checkbox)
    wait_until(entry.exists, what="autostart entry")
    assert "--minimized" in entry.read_text()
    click(app, checkbox)
    wait_until(lambda: not entry.exists(), what="autostart entry removed")
    wait_until(lambda: (stored_settings(app) or {}).get("autoStart") is False, what="off saved")

    click(app, checkbox)
    TrayMenu(app.process.pid).click("Quit")
    assert app.wait_exit(timeout=10) == 0
    assert stored_settings(app)["autoStart"] is True
    assert entry.exists()


def test_record_buttons_have_the_colours_of_their_cards(start_app):
    app = start_app()
    app.connect()
    app.wait_page_ready()
    show_tab(app, "shortcuts")
    colours = wait_until(lambda: page(app, """
        const buttons = [...document.querySelectorAll('.record-button')];
        return buttons.length === 2 ? buttons.map((b) => getComputedStyle(b).backgroundColor) : null;
    """), what="record buttons")
    # Translate's blue and Popup's green, not the grey of a plain button.
    assert colours == ["rgb(37, 99, 235)", "rgb(22, 163, 74)"]
