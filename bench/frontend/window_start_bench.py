"""The real front end's start, median of 20 runs under Xvfb: process start
to the page's first script, to the splash, to the window's vault resolved,
and one "host_info" round trip as the page sees it; with the entry and lazy
chunk sizes. Its peer in the same run: a bare window with one web view
(tarnwick-bench-bare-webkit), process start to its first script.

usage: window_start_bench.py <build folder>"""

import json
import os
import re
import statistics
import subprocess
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
sys.path.insert(0, os.path.join(here, "..", "shell"))
from rig import Rig  # noqa: E402
from startup_and_round_trip import one_run as bare_run  # noqa: E402


def one_run(binary, env, trace_path):
    before = os.path.getsize(trace_path) if os.path.exists(trace_path) else 0
    started = time.time() * 1000
    log = open(os.devnull, "wb")
    app = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    text = ""
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if os.path.exists(trace_path):
                with open(trace_path, encoding="utf-8") as f:
                    f.seek(before)
                    text = f.read()
                if "start.candidate" in text and "bridge.roundtrip" in text:
                    break
            time.sleep(0.02)
    finally:
        app.terminate()
        app.wait(timeout=10)
        log.close()

    def at(name):
        found = re.search(r"^(\d+\.\d) " + re.escape(name) + r"\b(.*)$", text, re.M)
        if not found:
            raise RuntimeError(f"no {name} line in:\n{text}")
        return float(found.group(1)), found.group(2)

    start_time, start_rest = at("window.start")
    epoch = float(re.search(r"epoch=(\d+)", start_rest).group(1))
    first_script = epoch - start_time - started  # page time 0 in wall-clock ms
    splash, _ = at("splash.shown")
    resolved, _ = at("start.candidate")
    _, trip = at("bridge.roundtrip")
    return {
        "first script": first_script + start_time,
        "splash": first_script + splash,
        "vault resolved": first_script + resolved,
        "round trip": float(re.search(r"ms=([\d.]+)", trip).group(1)),
    }


def main(build):
    binary = os.path.join(build, "src", "shell", "tarnwick")
    bare = os.path.join(build, "bench", "shell", "tarnwick-bench-bare-webkit")
    rig = Rig(binary)
    vault_id, _ = rig.add_vault("Bench", {"a.md": "# a\n"})
    try:
        rig.start()
        rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id,
                               "tarnwick.knownVaultIds": json.dumps([vault_id])})
        rig.wait_for(lambda: "start.candidate" in rig.trace())
        # The session's end may already have closed the window it drove.
        try:
            rig.driver.quit()
        except Exception:
            pass
        rig.driver = None
        rig.driver_process.terminate()
        rig.driver_process.wait()
        trace_path = os.path.join(rig.log_dir, "trace.log")
        ours, peer = [], []
        for _ in range(20):  # interleaved, so both see the same load
            ours.append(one_run(binary, rig.env, trace_path))
            peer.append(bare_run(bare, rig.xvfb.display, "stdout")[0])
    finally:
        rig.stop()
        rig.remove()
    for key in ours[0]:
        print(f"{key:>15}: median {statistics.median(r[key] for r in ours):8.1f} ms")
    print(f"{'bare web view':>15}: median {statistics.median(peer):8.1f} ms to its first script")
    report = json.load(open(os.path.join(build, "frontend", "chunks.json")))
    for chunk in report["chunks"]:
        size = os.path.getsize(os.path.join(build, "frontend", "dist", chunk["fileName"]))
        kind = "entry" if chunk["isEntry"] else "lazy"
        print(f"{kind:>15}: {chunk['fileName']} {size} bytes")


if __name__ == "__main__":
    main(sys.argv[1])
