"""The "asset" scheme under a large file: a 2 GiB sparse attachment is answered
at once and streams to the page while a second window keeps calling a command
answered on the main thread, and the application's memory stays far below the
file's size; the page lets the stream go after 64 MiB, and the file is closed.
Then a patterned file streamed whole (every byte checked), byte ranges of the
large file, a small and an empty file, a file outside the scope (403) and an
admitted file that is gone (404).

usage: asset_stream_test.py <tarnwick-e2e-assets>"""

import json
import os
import random
import shutil
import sys
import tempfile
import time

from harness import App, Xvfb

BIG = 2 ** 31
MIB = 2 ** 20
INNER = 2 ** 30 + 5
# Marks at the start, inside and at the end of the otherwise empty file.
MARKS = {0: b"tarnwick-head-01", INNER: b"tarnwick-middle2", BIG - 16: b"tarnwick-tail-03"}
PATTERN_SIZE = 8 * MIB + 7
SMALL = b"a small attachment, read whole\n"

# The command is answered within this while the file streams; reading the
# file whole on the main thread takes seconds.
PROMPT_MS = 2000
# The application's own peak and that of all its processes together (a
# sanitizer build takes more of its own), far below the file's 2 GiB.
APP_PEAK_MIB = 1024
ALL_PEAK_MIB = 2000


def fnv1a(data):
    value = 0x811C9DC5
    for byte in data:
        value = ((value ^ byte) * 0x01000193) & 0xFFFFFFFF
    return value


def make_files(folder):
    paths = {name: os.path.join(folder, file) for name, file in [
        ("big", "big attachment.bin"), ("pattern", "pattern.bin"), ("small", "notes #1.txt"),
        ("empty", "empty.bin"), ("outside", "outside.txt"), ("gone", "gone.txt")]}
    with open(paths["big"], "wb") as f:
        f.truncate(BIG)
        for offset, mark in MARKS.items():
            f.seek(offset)
            f.write(mark)
    pattern = random.Random(16).randbytes(PATTERN_SIZE)
    for name, body in [("pattern", pattern), ("small", SMALL), ("empty", b""),
                       ("outside", b"not admitted\n"), ("gone", b"about to go\n")]:
        with open(paths[name], "wb") as f:
            f.write(body)
    return paths, fnv1a(pattern)


def rss_kib(pid, field="VmRSS"):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (FileNotFoundError, ProcessLookupError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def open_files(pid):
    folder = f"/proc/{pid}/fd"
    found = []
    for fd in os.listdir(folder):
        try:
            found.append(os.readlink(os.path.join(folder, fd)))
        except OSError:
            pass
    return found


def reports(app):
    found = {}
    for line in app.stderr().splitlines():
        if line.startswith("REPORT "):
            name, _, value = line[len("REPORT "):].partition(" ")
            found[name] = json.loads(value) if value else None
    return found


def expect(found, name, fields, failures):
    got = found.get(name)
    if got is None:
        failures.append(f"no report {name}")
        return
    for key, value in fields.items():
        if got.get(key) != value:
            failures.append(f"{name}: {key} is {got.get(key)!r}, not {value!r}")


def check(found, pattern_hash, failures):
    expect(found, "LARGE", {"status": 200, "length": str(BIG), "head": MARKS[0].hex(),
                            "received": True}, failures)
    ping = found.get("PING") or {}
    if ping.get("count", 0) < 5 or ping.get("slowest", PROMPT_MS) >= PROMPT_MS:
        failures.append(f"the other window's command was not answered promptly while the "
                        f"file streamed: {ping}")
    expect(found, "PATTERN", {"status": 200, "length": str(PATTERN_SIZE),
                              "received": PATTERN_SIZE, "hash": pattern_hash}, failures)
    expect(found, "RANGE_INNER", {"status": 206, "size": 16, "length": "16",
                                  "head": MARKS[INNER].hex()}, failures)
    expect(found, "RANGE_OPEN", {"status": 206, "size": 4 * MIB, "length": str(4 * MIB),
                                 "head": MARKS[0].hex()}, failures)
    expect(found, "RANGE_END", {"status": 206, "size": 16, "tail": MARKS[BIG - 16].hex()},
           failures)
    expect(found, "SMALL", {"status": 200, "size": len(SMALL), "head": SMALL[:16].hex(),
                            "tail": SMALL[-16:].hex()}, failures)
    small_type = (found.get("SMALL") or {}).get("type") or ""
    if not small_type.startswith("text/plain"):
        failures.append(f"the small text file was served as {small_type!r}")
    expect(found, "EMPTY", {"status": 200, "size": 0, "length": "0"}, failures)
    expect(found, "OUTSIDE", {"status": 403, "size": 0}, failures)
    expect(found, "GONE", {"status": 404, "size": 0}, failures)


def main(binary):
    files = tempfile.mkdtemp(prefix="tarnwick-e2e-assets-")
    xvfb = Xvfb()
    app = None
    found = {}
    failures = []
    peaks = {"app": 0, "all": 0}
    still_open = []
    try:
        paths, pattern_hash = make_files(files)
        app = App(binary, xvfb.display, {"E2E_ASSETS": json.dumps(paths)})
        deadline = time.monotonic() + 240
        while time.monotonic() < deadline and app.process.poll() is None:
            found = reports(app)
            if "DONE" in found or "FAILED" in found:
                break
            peaks["app"] = max(peaks["app"], rss_kib(app.process.pid))
            peaks["all"] = max(peaks["all"],
                               sum(rss_kib(pid) for pid in descendants(app.process.pid)))
            time.sleep(0.1)
        if app.process.poll() is None:
            peaks["app"] = max(peaks["app"], rss_kib(app.process.pid, "VmHWM"))
            # The stream the page let go is closed.
            still_open = [path for path in open_files(app.process.pid) if path == paths["big"]]
        found = reports(app)
    finally:
        if app is not None:
            app.stop()
        xvfb.stop()
        shutil.rmtree(files, ignore_errors=True)
    if "FAILED" in found:
        failures.append(f"a page failed: {found['FAILED']}")
    check(found, pattern_hash, failures)
    output = app.stderr() if app is not None else ""
    if "AddressSanitizer" in output or "runtime error:" in output:
        failures.append("the sanitizer reported a fault")
    if still_open:
        failures.append("the large file is still open after the page let it go")
    app_mib, all_mib = peaks["app"] // 1024, peaks["all"] // 1024
    if app_mib >= APP_PEAK_MIB or all_mib >= ALL_PEAK_MIB:
        failures.append(f"memory grew with the file: the application {app_mib} MiB, "
                        f"with its web processes {all_mib} MiB")
    print(f"large file: {found.get('LARGE')}; the other window: {found.get('PING')}; "
          f"peak memory: application {app_mib} MiB, all processes {all_mib} MiB")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        print(output[-4000:])
    if not failures:
        print("PASS a 2 GiB attachment streams while commands are answered; ranges, 403 and 404")
    if app is not None:
        app.remove()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
