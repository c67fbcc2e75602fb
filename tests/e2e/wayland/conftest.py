"""Fixtures of the Wayland tests; the program's own (start_app, stub, app_home) are the shared
harness's, tests/e2e/conftest.py."""

import pytest

from sway import WaylandTextField, harness


@pytest.fixture
def target():
    yield from harness.targets_of(WaylandTextField)
