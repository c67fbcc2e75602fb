"""Screenshots of the settings window: each tab, an own-key and the built-in provider, an open
menu and the console with a run's lines. `shots(app)` drives the window and yields
(png file stem, window label) whenever it is ready to be captured."""

# Helpers defined in the page for the steps below; each step waits for the next frames so the
# capture sees the finished drawing.
PAGE_HELPERS = """
const settle = () => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 150));
const tab = (id) => document.getElementById('settings-tab-' + id).click();
const choose = (label, value) => {
  const select = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === label).control;
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
};
const closeMenus = () => document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
"""

# What the console shows after one translation and a few settings changes.
RUN_LINES = """
console.info('[Translate] Starting translation...');
console.info('[Translate] Target app:', 'gedit');
console.info('[Translate] Copy OK');
console.info('[Server] Translation successful via', 'stub');
console.info('[Translate] Result:', { chars: 26, targetLang: 'de' });
console.warn('[ServerModels] Server not available');
console.info('[Enhance] Done');
console.error('[API Test] Invalid:', 'Invalid API key');
"""


def step(app, body):
    app.script("settings", PAGE_HELPERS + body + "\nawait settle(); return true;")


def shots(app):
    step(app, "closeMenus(); tab('general'); choose('Provider', 'builtin');")
    yield ("settings-general-builtin", "settings")

    # A short key: typed but not yet long enough to be tried against the provider.
    step(app, """
        choose('Provider', 'groq');
        await settle();
        const key = document.getElementById('settings-api-key');
        key.value = 'gsk_demo';
        key.dispatchEvent(new Event('input', { bubbles: true }));
        choose('Source', 'de');
    """)
    yield ("settings-general-own-key", "settings")

    # The user's own server: address and model typed in (nothing answers there).
    step(app, """
        choose('Provider', 'custom');
        await settle();
        for (const [id, value] of [['settings-custom-base', 'http://localhost:11434/v1'], ['settings-custom-model', 'llama3.2:3b']]) {
          const field = document.getElementById(id);
          field.value = value;
          field.dispatchEvent(new Event('input', { bubbles: true }));
        }
    """)
    yield ("settings-general-custom", "settings")

    step(app, "choose('Provider', 'groq'); tab('shortcuts');")
    yield ("settings-shortcuts", "settings")

    step(app, "tab('feedback');")
    yield ("settings-feedback", "settings")

    step(app, "tab('tutorial');")
    yield ("settings-tutorial", "settings")

    step(app, "tab('general');" + RUN_LINES)
    yield ("settings-console", "settings")

    step(app, "document.querySelector('[data-menu-title=\"View\"]').click();")
    yield ("settings-menu-open", "settings")

    # Leave the window as it was found: no menu open, the built-in provider.
    step(app, "closeMenus(); choose('Provider', 'builtin'); choose('Source', 'auto');")
