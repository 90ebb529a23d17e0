"""The quit with an asynchronous command still running: the command's task
finishes before the shell takes down the command table it runs from, and the
process ends cleanly. Built with -DTARNWICK_ASAN=ON (scripts/asan-tests),
AddressSanitizer reports any use of the table after it is gone.

usage: quit_order_test.py <tarnwick-e2e-quit-order>"""

import os
import sys

from harness import App, Xvfb, finish


def main(binary):
    xvfb = Xvfb()
    app = App(binary, xvfb.display)
    data = os.path.join(app.root, "data", "com.tarnwick.app")
    failures = []
    try:
        started = app.wait_for(lambda: os.path.exists(os.path.join(data, "slow-started")), 45)
        if not started:
            failures.append("the page never started the slow command")
        else:
            status = app.quit()
            if status != 0:
                failures.append(f"the quit ended with status {status}")
            if not os.path.exists(os.path.join(data, "slow-finished")):
                failures.append("the process ended before the slow command had finished")
    finally:
        app.stop()
        xvfb.stop()
    return finish(app, failures, "a command running at quit finishes before the table goes")


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
