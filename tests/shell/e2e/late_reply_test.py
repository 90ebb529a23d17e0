"""Replies that come after the page has been quiet longer than the web engine
keeps the script context of the page's messages, and after the page has sent
others in a new one, three times over: each reply arrives, the page goes on,
and the process is still there to quit cleanly. Then large replies on each
of ten loads of the page: all arrive whole. Replies carry no script value of
the shell's process (values of a context other than the engine's, or of one
it had released, corrupted its heap on reloads and after long waits).

usage: late_reply_test.py <tarnwick-e2e-late-reply>"""

import os
import sys

from harness import App, Xvfb, finish


def main(binary):
    xvfb = Xvfb()
    app = App(binary, xvfb.display)
    failures = []
    try:
        if not app.wait_for(lambda: "REPORT done" in app.stderr(), 150):
            failures.append(f"the page did not finish (process status {app.process.poll()})")
        output = app.stderr()
        lines = ([f"REPORT late {round} answered" for round in range(3)] + ["REPORT after 2 19", "REPORT again 19"]
                 + [f"REPORT load {load} large 20" for load in range(10)])
        for line in lines:
            if line not in output:
                failures.append(f"no {line!r}")
        if app.process.poll() is not None:
            failures.append(f"the process ended with status {app.process.poll()}")
        elif (status := app.quit()) != 0:
            failures.append(f"the quit ended with status {status}")
    finally:
        app.stop()
        xvfb.stop()
    return finish(app, failures, "a late reply after a quiet page arrives and the page goes on")


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
