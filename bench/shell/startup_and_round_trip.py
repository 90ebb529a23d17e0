"""Start-up and command round trip of the window shell, median of 20 runs
under Xvfb: time from process start to the page's first script, and the cost
of one "host_info" round trip from the page (each run timing 200 calls in a
row). Next to it, the peers in the same run: a bare window with one web view
(tarnwick-bench-bare-webkit: the web view's own start-up and script-message
round trip, nothing of ours), and the same command through the in-process
command table without a window (tarnwick-invoke).

usage: startup_and_round_trip.py <tarnwick-bench> <tarnwick-bench-bare-webkit> [<tarnwick-invoke>]"""

import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "shell", "e2e"))
from harness import App, Xvfb  # noqa: E402


def figures(text):
    return dict(line.split(" ", 1) for line in text.splitlines() if " " in line)


def one_run(binary, display, output):
    """Starts binary, waits for its ROUNDTRIP_US line in the trace log or on
    its standard output, and answers (start-up ms, round trip us)."""
    started_ms = time.time() * 1000
    app = App(binary, display)
    read = app.trace if output == "trace" else app.stderr
    try:
        app.wait_for(lambda: "ROUNDTRIP_US" in read(), timeout=60)
        values = figures(read())
    finally:
        app.stop()
        app.remove()
    return float(values["FIRST"]) - started_ms, int(values["ROUNDTRIP_US"])


def invoke_peer(tool, count=2000):
    lines = '{"cmd":"host_info","args":{}}\n' * count
    start = time.perf_counter()
    subprocess.run([tool], input=lines.encode(), stdout=subprocess.DEVNULL, check=True)
    return (time.perf_counter() - start) / count * 1e6


def medians(runs):
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def main(binary, bare_binary, invoke_tool=None):
    xvfb = Xvfb()
    ours, bare = [], []
    try:
        # Interleaved, so both see the same machine load.
        for _ in range(20):
            ours.append(one_run(binary, xvfb.display, "trace"))
            bare.append(one_run(bare_binary, xvfb.display, "stdout"))
    finally:
        xvfb.stop()
    startup, round_trip = medians(ours)
    bare_startup, bare_round_trip = medians(bare)
    print(f"process start -> first page script: median {startup:.0f} ms "
          f"(bare web view {bare_startup:.0f} ms, {startup / bare_startup:.2f}x; 20 runs each)")
    print(f"page -> host_info -> page round trip: median {round_trip} us "
          f"(bare script message {bare_round_trip} us, {round_trip / max(bare_round_trip, 1):.2f}x)")
    if invoke_tool:
        print(f"peer, in-process dispatch via tarnwick-invoke: {invoke_peer(invoke_tool):.1f} us per command")


if __name__ == "__main__":
    main(*sys.argv[1:4])
