"""What the program's pages may run: markup that reaches a page (a model's answer above all)
runs no script, and the answer shows as the text it is."""

import json

from conftest import press_like_a_person, started, wait_until, windows_named

MARKUP = '<img src=x onerror="window.__ran = (window.__ran || 0) + 1"><script>window.__ran = 99</script>'

# Puts markup into the page the way a careless view would, then waits (bounded) for the page's
# content policy to report the blocked handler; answers whether any script ran.
INJECT = f"""
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
const holder = document.createElement('div');
holder.innerHTML = {json.dumps(MARKUP)};
document.body.append(holder);
const script = document.createElement('script');
script.textContent = 'window.__ran = 42';
document.body.append(script);
for (let i = 0; i < 100 && violations.length < 2; i++) await new Promise((r) => setTimeout(r, 50));
return {{ ran: window.__ran ?? null, violations }};
"""


def test_markup_in_a_page_runs_no_script(app):
    outcome = app.script("settings", INJECT)
    assert outcome["ran"] is None
    assert outcome["violations"], "the page's content policy reported nothing"
    # The page itself still works under the policy: its script drew the view, its styles apply.
    assert app.script("settings", "return document.styleSheets.length > 0 && !!document.querySelector('button');")


def test_a_translation_that_is_markup_shows_as_text_in_the_popup(start_app, stub, target):
    stub.reply(200, {"translatedText": MARKUP, "provider": "stub"})
    app = started(start_app)
    text = target("hello")
    text.focus_and_select_all()
    press_like_a_person("ctrl", "alt", "p")
    wait_until(lambda: windows_named("Translation", app.process.pid), what="popup window")

    def shown():
        try:
            return app.script("popup", """
                const box = document.querySelector('[aria-labelledby="popup-translated"]');
                return box ? { text: box.textContent.trim(), images: document.querySelectorAll('img').length,
                               scripts: document.querySelectorAll('body script').length, ran: window.__ran ?? null } : null;
            """)
        except Exception:  # the popup's page is not there yet
            return None

    outcome = wait_until(lambda: (shown() or {}).get("text") == MARKUP and shown(), timeout=15, what="the answer in the popup")
    assert outcome == {"text": MARKUP, "images": 0, "scripts": 0, "ran": None}
