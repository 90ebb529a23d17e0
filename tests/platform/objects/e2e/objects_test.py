"""The objects a page holds, through the real window shell under Xvfb: the
page makes images, menus and a tray icon and reports its checks; then the
accelerators of its application menu bar and of its window's own bar are
typed, and the chosen items must reach the page as "menu-command", as must
the first item of a context menu that the page pops up.

usage: objects_test.py <objects binary> <x11 helper>"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "..", "shell", "e2e"))
from harness import App, Xvfb  # noqa: E402

CHECKS = ["image from PNG bytes", "image from a path outside the scope", "hostile image size",
          "menu composed and set as the menu bar", "a wrong kind is refused", "window menu",
          "web view position under the window's bar", "default menu", "tray icon", "closed resource"]


def type_keys(x11, display, *keys):
    """Presses the keys in order and releases them in reverse (XTEST)."""
    env = dict(os.environ, DISPLAY=display)
    subprocess.run([x11, "keys", *keys], env=env, check=True, timeout=20)


def main(binary, x11):
    failures = []
    xvfb = Xvfb()
    app = App(binary, xvfb.display)
    try:
        if not app.wait_for(lambda: "READY" in app.trace(), timeout=60):
            failures.append("the page never got ready")
        trace = app.trace()
        for name in CHECKS:
            if f"PASS {name}" not in trace:
                failures.append(f"missing PASS {name}")
        for line in trace.splitlines():
            if "FAIL " in line:
                failures.append(line)

        # Application bar, the check item twice, then the window's own bar.
        for keys, wanted in [(("Control_L", "Shift_L", "k"), "MENU objects.ping"),
                             (("Control_L", "Shift_L", "l"), "CHECKED true"),
                             (("Control_L", "Shift_L", "l"), "CHECKED false"),
                             (("Control_L", "Shift_L", "j"), "MENU objects.window")]:
            count = app.trace().count(wanted)
            type_keys(x11, xvfb.display, *keys)
            if not app.wait_for(lambda: app.trace().count(wanted) > count, timeout=20):
                failures.append(f"{'+'.join(keys)} did not give {wanted!r}")

        # The context menu that the last item popped up: its first item, by
        # the keyboard (the menu holds the keyboard while it is up).
        if not app.wait_for(lambda: 'POPUP {"resolved":null}' in app.trace(), timeout=20):
            failures.append("the context menu was not shown")
        pings = app.trace().count("MENU objects.ping")
        app.wait_for(lambda: False, timeout=0.5)  # the menu takes its grab
        type_keys(x11, xvfb.display, "Down")
        type_keys(x11, xvfb.display, "Return")
        if not app.wait_for(lambda: app.trace().count("MENU objects.ping") > pings, timeout=20):
            failures.append("the context menu's first item did not reach the page")
    finally:
        app.stop()
        xvfb.stop()
    if failures:
        print("\n".join(failures))
        print("--- trace ---\n" + app.trace() + "\n--- output ---\n" + app.stderr()[-4000:])
        return 1
    app.remove()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
