"""The web inspector through "internal_toggle_devtools": a development build
opens it (docked under the page) and closes it again; otherwise the toggle
does nothing. Seen in the window's pixels: the blank test page has a few
colours, the inspector hundreds.

usage: devtools_test.py <tarnwick-e2e-devtools>"""

import os
import subprocess
import sys
import time

from harness import App, Xvfb


def colours(display, pid, shot):
    """The number of colours in the application's window."""
    env = {"DISPLAY": display, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True, timeout=20).stdout.split()
    if not found:
        return None
    subprocess.run(["import", "-window", found[0], shot], env=env, capture_output=True, timeout=60)
    counted = subprocess.run(["convert", shot, "-format", "%k", "info:"], capture_output=True,
                             text=True, timeout=60).stdout.strip()
    return int(counted) if counted.isdigit() else None


def run(binary, display, developer_tools, failures):
    app = App(binary, display, {"E2E_DEVELOPER_TOOLS": "1" if developer_tools else "0"})
    mode = "development build" if developer_tools else "release build"
    data = os.path.join(app.root, "data", "com.tarnwick.app")
    shot = os.path.join(app.root, "shot.png")
    seen = []

    def go_on():
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "go-on"), "w") as f:
            f.write("go on\n")

    def inspector_shown(base):
        count = colours(display, app.process.pid, shot)
        seen.append(count)
        return count is not None and count > 3 * base + 100

    try:
        if not app.wait_for(lambda: "REPORT READY" in app.stderr(), timeout=90):
            failures.append(f"{mode}: the page never started:\n{app.stderr()[-3000:]}")
            return
        time.sleep(2)  # the blank page drawn
        base = colours(display, app.process.pid, shot) or 0
        go_on()
        if not app.wait_for(lambda: "REPORT OPENED" in app.stderr(), timeout=60):
            failures.append(f"{mode}: the first toggle was not answered")
            return
        if developer_tools:
            if not app.wait_for(lambda: inspector_shown(base), timeout=90):
                failures.append(f"{mode}: no inspector: colours {base}, then {seen[-5:]}")
        else:
            time.sleep(15)
            if inspector_shown(base):
                failures.append(f"{mode}: the inspector opened: colours {base}, then {seen[-1]}")
        go_on()
        if not app.wait_for(lambda: "REPORT CLOSED" in app.stderr(), timeout=60):
            failures.append(f"{mode}: the second toggle was not answered")
        elif developer_tools and not app.wait_for(lambda: not inspector_shown(base), timeout=60):
            failures.append(f"{mode}: the inspector stayed: colours {base}, then {seen[-5:]}")
        if "REPORT FAILED" in app.stderr():
            failures.append(f"{mode}: {app.stderr()[-2000:]}")
    finally:
        app.stop()
        app.remove()


def main(binary):
    xvfb = Xvfb()
    failures = []
    try:
        for developer_tools in (True, False):
            run(binary, xvfb.display, developer_tools, failures)
    finally:
        xvfb.stop()
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("PASS the inspector opens and closes in a development build only")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
