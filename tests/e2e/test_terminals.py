"""Runs into terminals and the clipboard given back: a real xterm with its default settings and a
VTE terminal (lxterminal) running a program that records every signal it gets and every byte it
reads, and a GTK text field with "Restore clipboard after replace" on and off."""

import os
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import (active_window, clipboard_text, press_like_a_person, run, set_clipboard, started,
                      wait_for_run_end, wait_for_stopped_run_end, wait_until, windows_named)
from hosted_stub import HostedStub
from terminal_recorder import PRINTED, RECORDER, TerminalRecords

TERMINAL_TITLE = "e2e-terminal"


def translated(body):
    return {"translatedText": f"<{body['text'].strip()}|{body['targetLang']}>", "provider": "stub"}


@pytest.fixture
def stub():
    server = HostedStub()
    server.reply(200, translated)
    yield server
    server.close()


class RecordedTerminal(TerminalRecords):
    """A terminal emulator running the recorder, with its window found by title."""

    def __init__(self, kind, home: Path):
        self.records = home / f"{kind}-records.jsonl"
        self.records.write_text("")
        script = home / "recorder.py"
        script.write_text(RECORDER)
        command = [sys.executable, str(script), str(self.records), PRINTED]
        env = dict(os.environ)
        if kind == "xterm":
            argv = ["xterm", "-title", TERMINAL_TITLE, "-geometry", "80x10", "-e", *command]
        else:
            # Without its menu bar, the first line of text is at the top of the window, as in xterm.
            config = home / "lxterminal-config"
            (config / "lxterminal").mkdir(parents=True, exist_ok=True)
            (config / "lxterminal" / "lxterminal.conf").write_text("[general]\nhidemenubar=true\n")
            env["XDG_CONFIG_HOME"] = str(config)
            argv = ["lxterminal", "--no-remote", f"--title={TERMINAL_TITLE}", "--geometry=80x10",
                    "-e", shlex.join(command)]
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_until(lambda: (windows_named(TERMINAL_TITLE) or [None])[0], what=f"{kind} window")
        wait_until(self.ready, what="recorder ready")

    def select_printed_line(self):
        """Focus, then a triple click on the first line: the terminal puts it on PRIMARY."""
        run("xdotool", "windowactivate", "--sync", str(self.window))
        wait_until(lambda: active_window() == self.window, what="terminal focused")
        run("xdotool", "mousemove", "--window", str(self.window), "40", "8")
        run("xdotool", "click", "--repeat", "3", "--delay", "60", "1")
        wait_until(lambda: primary_text().strip() == PRINTED, what="line selected")

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def primary_text():
    result = run("xclip", "-o", "-selection", "primary", check=False, timeout=5)
    return result.stdout if result.returncode == 0 else ""


@pytest.fixture(params=["xterm", "lxterminal"])
def terminal(request, app_home):
    if not shutil.which(request.param):
        pytest.fail(f"{request.param} is not installed (scripts/setup --test installs it)")
    term = RecordedTerminal(request.param, app_home)
    yield term
    term.close()


def test_popup_and_replace_in_a_terminal_send_it_no_signal(start_app, stub, terminal):
    app = started(start_app)
    set_clipboard("copied before")

    terminal.select_printed_line()
    press_like_a_person("ctrl", "alt", "p")
    popup = wait_until(lambda: windows_named("Translation", app.process.pid), what="popup")[0]
    wait_until(lambda: stub.translations(), what="the request")
    assert stub.translations()[0]["body"]["text"].strip() == PRINTED
    wait_until(lambda: clipboard_text() == f"<{PRINTED}|en>", what="result on the clipboard")
    wait_for_run_end(app, 0)
    assert terminal.signals() == []
    assert terminal.typed() == ""
    run("xdotool", "windowunmap", str(popup))

    terminal.select_printed_line()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: f"<{PRINTED}|en>" in terminal.typed(), what="translation typed into the program")
    wait_for_run_end(app, 1)
    assert terminal.signals() == []
    assert terminal.typed() == f"<{PRINTED}|en>"
    assert "[Translate] Terminal replace OK" in app.output()


def test_nothing_selected_in_a_terminal_leaves_everything_alone(start_app, stub, terminal):
    app = started(start_app)
    run("xdotool", "windowactivate", "--sync", str(terminal.window))
    wait_until(lambda: active_window() == terminal.window, what="terminal focused")
    set_clipboard("the user's clipboard")

    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: "No text selected" in app.output(), what="the run's failure")
    wait_for_stopped_run_end(app, "[Translate] ERROR:", 0)
    assert terminal.signals() == []
    assert terminal.typed() == ""
    assert clipboard_text() == "the user's clipboard"
    assert stub.translations() == []


@pytest.mark.parametrize("restore", [True, False])
def test_replace_in_a_text_field_gives_the_clipboard_back_when_asked(start_app, stub, target, restore):
    app = started(start_app, {"restoreClipboard": restore})
    text = target("good morning")
    set_clipboard("held before the run")

    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<good morning|en>", what="selection replaced")
    if restore:
        wait_until(lambda: clipboard_text() == "held before the run", what="clipboard given back")
        assert "[Translate] Clipboard restored after the paste: fetched" in app.output()
    else:
        wait_for_run_end(app, 0)
        assert clipboard_text() == "<good morning|en>"
        assert "Clipboard restored" not in app.output()
