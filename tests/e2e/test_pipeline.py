"""Select, press, replaced: the whole run through a real shortcut, a real GTK text field, the
real clipboard and a stand-in for the hosted translation service."""

from conftest import (active_window, clipboard_text, held_keys, press_like_a_person, run, set_clipboard,
                      started, translated, wait_for_run_end, wait_for_stopped_run_end, wait_until, windows_named)


def test_translate_replace_popup_and_enhance(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app, {"enhanceEnabled": True, "targetLang": "de"})
    wait_until(lambda: app.output().count("[Shortcut] Successfully registered") >= 3, what="enhance registered")

    text = target("good morning")
    text.focus_and_select_all()
    successes = app.output().count("[Translate] SUCCESS!")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<good morning|de|T>", what="selection replaced")
    assert stub.translations()[0]["body"] == {"text": "good morning", "sourceLang": "auto", "targetLang": "de",
                                             "enhance": False, "model": "llama-3.3-70b-versatile"}
    assert held_keys() == []
    wait_for_run_end(app, successes, registered=3)

    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "p")
    popup = wait_until(lambda: windows_named("Translation", app.process.pid), what="popup")[0]
    wait_until(lambda: clipboard_text() == "<<good morning|de|T>|de|T>", what="result on the clipboard")
    wait_for_run_end(app, successes + 1, registered=3)
    assert text.text() == "<good morning|de|T>"
    run("xdotool", "windowunmap", str(popup))

    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "e")
    wait_until(lambda: text.text() == "<<good morning|de|T>|de|E>", what="selection enhanced")


def test_nothing_selected_changes_nothing(start_app, stub, target):
    stub.reply(200, translated)
    app = started(start_app)
    text = target("untouched text")
    run("xdotool", "windowactivate", "--sync", str(text.window))
    wait_until(lambda: active_window() == text.window, what="target focused")
    run("xdotool", "key", "End")  # caret at the end, nothing selected
    set_clipboard("what the user copied before")

    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: "No text selected" in app.output(), what="the run's failure")
    wait_for_stopped_run_end(app, "[Translate] ERROR:", 0)
    assert text.text() == "untouched text"
    assert clipboard_text() == "what the user copied before"
    assert stub.translations() == []


def test_failed_service_leaves_text_and_next_press_works(start_app, stub, target):
    # The hosted service fails and the direct call cannot reach the provider either.
    stub.reply(503, {"error": "down"})
    app = started(start_app)
    text = target("keep me")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: "[Translate] ERROR:" in app.output(), timeout=60, what="the run's failure")
    wait_for_stopped_run_end(app, "[Translate] ERROR:", 0)
    assert text.text() == "keep me"
    assert "[Server] Not available, falling back to embedded key" in app.output()

    stub.replies[:] = [(200, translated, 0)]
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<keep me|en|T>", what="second press replaced the text")


def test_second_press_during_a_run_does_nothing(start_app, stub, target):
    stub.reply(200, translated, delay=1.5)
    app = started(start_app)
    text = target("only once")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: len(stub.translations()) == 1, what="first request")
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<only once|en|T>", what="selection replaced")
    wait_for_run_end(app, 0)

    # A marker run: a second press held back for later would have sent its request before this one.
    text.focus_and_select_all()
    run("xdotool", "type", "--delay", "20", "marker")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "t")
    wait_until(lambda: text.text() == "<marker|en|T>", what="the marker run's text")
    assert [t["body"]["text"] for t in stub.translations()] == ["only once", "marker"]
