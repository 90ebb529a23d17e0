"""The quit with an asynchronous command still running: the command's task
finishes before the shell takes down the command table it runs from, and the
process ends cleanly. Built with -DTARNWICK_ASAN=ON (scripts/asan-tests),
AddressSanitizer reports any use of the table after it is gone.

usage: quit_order_test.py <tarnwick-e2e-quit-order>"""

import os
import signal
import sys

from harness import App, Xvfb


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
            app.process.send_signal(signal.SIGTERM)
            try:
                status = app.process.wait(timeout=30)
            except Exception:
                status = None
            if status != 0:
                failures.append(f"the quit ended with status {status}")
            if not os.path.exists(os.path.join(data, "slow-finished")):
                failures.append("the process ended before the slow command had finished")
    finally:
        app.stop()
        xvfb.stop()
    output = app.stderr()
    if "AddressSanitizer" in output or "runtime error:" in output:
        failures.append("the sanitizer reported a fault")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        print(output[-6000:])
    else:
        print("PASS a command running at quit finishes before the table goes")
    app.remove()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
