"""Start-up and command round trip of the window shell, median of 20 runs
under Xvfb: time from process start to the page's first script, and one
"host_info" round trip from the page (each run's median of 200). Next to it,
the peer: the same command through the in-process command table, measured by
tarnwick-invoke (a process that dispatches JSON lines without a window).

usage: startup_and_round_trip.py <tarnwick-bench> [<tarnwick-invoke>]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "shell", "e2e"))
from harness import App, Xvfb  # noqa: E402


def one_run(binary, display):
    started_ms = time.time() * 1000
    app = App(binary, display)
    try:
        app.wait_for(lambda: "ROUNDTRIP_US" in app.trace(), timeout=60)
        trace = app.trace()
    finally:
        app.stop()
        app.remove()
    values = dict(line.split(" ", 1) for line in trace.splitlines() if " " in line)
    return float(values["FIRST"]) - started_ms, int(values["ROUNDTRIP_US"])


def invoke_peer(tool, count=2000):
    lines = '{"cmd":"host_info","args":{}}\n' * count
    start = time.perf_counter()
    subprocess.run([tool], input=lines.encode(), stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) / count * 1e6


def main(binary, invoke_tool=None):
    xvfb = Xvfb()
    try:
        runs = [one_run(binary, xvfb.display) for _ in range(20)]
    finally:
        xvfb.stop()
    startup = statistics.median(r[0] for r in runs)
    round_trip = statistics.median(r[1] for r in runs)
    print(f"process start -> first page script: median {startup:.0f} ms (20 runs)")
    print(f"page -> host_info -> page round trip: median {round_trip} us")
    if invoke_tool:
        print(f"peer, in-process dispatch via tarnwick-invoke: {invoke_peer(invoke_tool):.1f} us per command")


if __name__ == "__main__":
    main(*sys.argv[1:3])
