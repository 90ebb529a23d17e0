"""The real executable under Xvfb: the main window loads the embedded front
end, whose start screen calls "host_info"."""

import sys

from harness import App, Xvfb


def main(binary):
    xvfb = Xvfb()
    app = App(binary, xvfb.display)
    try:
        called = app.wait_for(lambda: "command host_info from main" in app.stderr())
        alive = app.process.poll() is None
    finally:
        app.stop()
        xvfb.stop()
    failures = []
    if not called:
        failures.append("the start screen never called host_info:\n" + app.stderr())
    if not alive:
        failures.append("the application ended early")
    app.remove()
    for failure in failures:
        print("FAIL:", failure)
    print(f"{2 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
