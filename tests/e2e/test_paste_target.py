"""The paste goes to the window the text was copied from, or nowhere: when the user moves to
another window while the service answers slowly, nothing is typed there, and the translation
waits on the clipboard."""

from conftest import GtkTarget, active_window, clipboard_text, press_like_a_person, run, started, translated, \
    wait_until

WINDOW_CHANGED = "The translation is on the clipboard: the window changed"


class OtherWindow(GtkTarget):
    """A second text field, in a window of its own title."""

    SCRIPT = GtkTarget.SCRIPT.replace('title="e2e-target"', 'title="e2e-other"')
    TITLE = "e2e-other"


def test_focus_moved_during_a_slow_answer_pastes_nothing_and_leaves_the_translation_on_the_clipboard(
        start_app, stub, target, notifications):
    stub.reply(200, translated, delay=4.0)
    app = started(start_app)
    source = target("good morning")
    other = OtherWindow("keep me")
    try:
        source.focus_and_select_all()
        press_like_a_person("ctrl", "alt", "t")
        wait_until(lambda: len(stub.translations()) == 1, what="request under way")

        run("xdotool", "windowactivate", "--sync", str(other.window))
        wait_until(lambda: active_window() == other.window, what="second window focused")

        wait_until(lambda: WINDOW_CHANGED in app.output(), timeout=15, what="the run's end")
        assert "[Translate] Paste OK" not in app.output()
        assert other.text() == "keep me"
        assert source.text() == "good morning"
        assert clipboard_text() == "<good morning|en|T>"
        assert wait_until(notifications.notices, what="the notification") == [
            ("Verbastra: the translation failed", WINDOW_CHANGED)]
    finally:
        other.close()
