"""The whole replace run on KDE Plasma's compositor (headless KWin): the trigger command starts
the run, the program copies the selection of a Wayland-native GTK text field with KWin's fake
input, asks the loopback stand-in, and pastes the answer back, the window keeping the focus."""

import os

import pytest

from kwin import KwinTextField, active_pid, trigger
from sway import harness, started, translated, wait_for_run_end, wait_until

pytestmark = pytest.mark.skipif(not os.environ.get("VERBASTRA_KWIN_SESSION"),
                                reason="runs in the session tests/e2e/wayland/session.sh --kwin starts")


@pytest.fixture
def target():
    yield from harness.targets_of(KwinTextField)


def test_trigger_command_replaces_the_selection_and_the_window_keeps_the_focus(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app, {"targetLang": "de"})
    field = target("good morning")
    assert field.select_all() == "(0, 12)"

    successes = app.output().count("[Translate] SUCCESS!")
    answer = trigger("translate")
    assert answer.returncode == 0, answer.stdout + answer.stderr
    wait_until(lambda: field.text() == "<good morning|de|T>", what="selection replaced")
    assert active_pid() == field.pid
    assert [r["body"]["text"] for r in stub.translations()] == ["good morning"]

    # The next run after this one's end works on the window again.
    wait_for_run_end(app, successes)
    assert field.select_all() == "(0, 19)"
    assert trigger("translate").returncode == 0
    wait_until(lambda: field.text() == "<<good morning|de|T>|de|T>", what="second run replaced the selection")
    assert active_pid() == field.pid
