"""The application in front on X11: a window's process id names a process only when its client
runs on this machine (WM_CLIENT_MACHINE); a remote client's window is named by its class."""

import re
import socket
import subprocess

from conftest import run, xprop


def test_a_process_id_counts_only_for_a_window_of_this_machine(app, target):
    field = target("x")
    field.focus_and_select_all()
    # The window claims a process id that here belongs to another program.
    stranger = subprocess.Popen(["sleep", "600"])
    try:
        run("xprop", "-id", str(field.window), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", str(stranger.pid))
        run("xprop", "-id", str(field.window), "-f", "WM_CLIENT_MACHINE", "8s", "-set", "WM_CLIENT_MACHINE",
            socket.gethostname())
        assert app.invoke("settings", "get_target_app") == "sleep"

        run("xprop", "-id", str(field.window), "-f", "WM_CLIENT_MACHINE", "8s", "-set", "WM_CLIENT_MACHINE",
            "elsewhere.example")
        instance = re.search(r'WM_CLASS\(STRING\) = "([^"]*)"', xprop(field.window, "WM_CLASS")).group(1)
        assert instance and instance != "sleep"
        assert app.invoke("settings", "get_target_app") == instance
    finally:
        stranger.kill()
        stranger.wait()
