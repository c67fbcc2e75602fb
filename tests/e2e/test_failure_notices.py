"""A run that fails says why in a desktop notification (on the tests' own notification service),
unless the Feedback tab's switch is off; a run that works says nothing."""

import json

import pytest

from conftest import press_like_a_person, run, started, translated, wait_until

TITLE = "Verbastra: the translation failed"
OPENAI_WITHOUT_KEY = {"provider": "openai", "model": "gpt-4o-mini"}


def focus_without_selection(field):
    run("xdotool", "windowactivate", "--sync", str(field.window))
    run("xdotool", "key", "--clearmodifiers", "End")


@pytest.mark.parametrize("settings, select, body", [
    (OPENAI_WITHOUT_KEY, True, "No API key for OpenAI: set it in Settings"),
    ({}, False, "No text selected"),
])
def test_a_failed_run_says_why(start_app, stub, target, notifications, settings, select, body):
    stub.reply(200, translated)
    app = started(start_app, settings=settings)
    field = target("good morning")
    if select:
        field.focus_and_select_all()
    else:
        focus_without_selection(field)
    press_like_a_person("ctrl", "alt", "t")
    assert wait_until(notifications.notices, what="a notification") == [(TITLE, body)]
    assert field.text() == "good morning"


def test_no_notice_when_switched_off_or_when_the_run_works(start_app, stub, target, notifications):
    stub.reply(200, translated)
    app = started(start_app, settings={"notifyOnFailure": False})
    field = target("good morning")
    focus_without_selection(field)
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: "[Translate] ERROR: No text selected" in app.output(), what="the failed run")

    # The switch on again in the Feedback tab; a run that works says nothing either.
    app.script("settings", "[...document.querySelectorAll('[role=tab]')]"
                           ".find((t) => t.textContent.includes('Feedback')).click(); return null;")
    wait_until(lambda: app.script("settings", "return !!document.querySelector('input[aria-labelledby=feedback-notify-title]');"),
               what="the Feedback tab")
    app.script("settings", "document.querySelector('input[aria-labelledby=feedback-notify-title]').click(); return null;")
    wait_until(lambda: json.loads(app.settings_file.read_text())["settings"].get("notifyOnFailure") is True,
               what="the switch saved")
    field.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: field.text() == "<good morning|en|T>", what="the translation pasted")
    wait_until(lambda: app.output().count("[Translate] SUCCESS!") > successes, what="the run's end")
    assert notifications.notices() == []
