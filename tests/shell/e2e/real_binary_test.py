"""The real executable under Xvfb: the main window loads the embedded front
end, whose start screen calls "host_info", and shows the application's icon
(the window's _NET_WM_ICON property, read with xprop); start-up has made the
folders "sync" (data) and "search" (cache)."""

import os
import subprocess
import sys

from harness import App, Xvfb


def window_icons(display, pid):
    """xprop's _NET_WM_ICON of every visible window of the process."""
    env = {"DISPLAY": display, "PATH": "/usr/bin:/bin"}
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           env=env, capture_output=True, text=True, timeout=20).stdout.split()
    return [subprocess.run(["xprop", "-id", window, "_NET_WM_ICON"], env=env, capture_output=True,
                           text=True, timeout=20).stdout[:200] for window in found]


def main(binary):
    xvfb = Xvfb()
    app = App(binary, xvfb.display)
    try:
        # The bundle is evaluated on a machine that may be busy with other
        # builds and tests: 30 s were seen to pass under a load of 20.
        called = app.wait_for(lambda: "command host_info from main" in app.stderr(), timeout=90)
        alive = app.process.poll() is None
        icons = window_icons(xvfb.display, app.process.pid)
        # Start-up made the sync and search folders, before any command used them.
        folders = [os.path.join(app.root, "data", "com.tarnwick.app", "sync"),
                   os.path.join(app.root, "cache", "com.tarnwick.app", "search")]
        missing = [folder for folder in folders if not os.path.isdir(folder)]
    finally:
        app.stop()
        xvfb.stop()
    failures = []
    if not called:
        failures.append("the start screen never called host_info:\n" + app.stderr())
    if not alive:
        failures.append("the application ended early")
    if not icons or any("Icon (32 x 32):" not in icon for icon in icons):
        failures.append(f"the windows' icons: {icons}")
    if missing:
        failures.append(f"start-up did not make {missing}")
    app.remove()
    for failure in failures:
        print("FAIL:", failure)
    print(f"{4 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
