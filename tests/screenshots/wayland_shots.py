"""Draws the settings window's Shortcuts tab in the headless sway of tests/e2e/wayland/session.sh
(run as `session.sh --screenshots`): the card that says what the session allows, and the commands
to bind. grim takes the window's rectangle from the compositor. The session runs as an
unprivileged user: the picture goes to the folder named as the first argument (docs/screenshots
by default), which that user must be able to write."""

import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e" / "wayland"))

from sway import App, run, views_of, wait_until  # noqa: E402

OUT = Path(__file__).resolve().parents[2] / "docs" / "screenshots"
# A state change reaches the screen with the next frames; the web view draws asynchronously.
SETTLE_SECONDS = 0.8


def main():
    home = Path(tempfile.mkdtemp(prefix="verbastra-shots-"))
    app = App(home)
    try:
        app.connect(timeout=30)
        app.wait_page_ready(timeout=30)
        app.script("settings", "[...document.querySelectorAll('[role=tab]')].find((t) => t.textContent.includes('Shortcuts')).click();")
        wait_until(lambda: app.script("settings", "return !!document.querySelector('.session-abilities');"),
                   what="the session card")
        time.sleep(SETTLE_SECONDS)
        window = wait_until(lambda: next(iter(views_of(app.process.pid, "Verbastra")), None), what="settings window")
        rect = window["rect"]
        target = (Path(sys.argv[1]) if len(sys.argv) > 1 else OUT) / "settings-shortcuts-wayland.png"
        run("grim", "-g", f"{rect['x']},{rect['y']} {rect['width']}x{rect['height']}", str(target))
        print(f"wrote {target}")
    finally:
        app.stop()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
