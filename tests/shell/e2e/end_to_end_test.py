"""End-to-end through the real window shell under Xvfb: a test front end
drives the page bridge (commands, replies, error records, events between
windows, the navigation guard, a page of another origin, the monitor and
pointer queries, native message boxes answered by key presses), and a front end
whose main module throws shows the boot page's failure text.

usage: end_to_end_test.py <e2e binary> <failing-start binary>"""

import fcntl
import http.server
import json
import os
import socketserver
import subprocess
import sys
import threading
import time

from harness import App, Xvfb

FOREIGN_PAGE = b"""<!doctype html><html><body><script>
(async () => {
  const result = { bridge: typeof window.__TARNWICK__ };
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.tarnwick;
  if (!handler) {
    result.handler = "absent";
  } else {
    try {
      await handler.postMessage(JSON.stringify({ cmd: "host_info", args: {}, key: "guessed" }));
      result.answered = "without an envelope";
    } catch (error) {
      // the reply envelope comes as the refusal's text
      result.reply = error && error.message;
    }
  }
  await fetch("/report", { method: "POST", body: JSON.stringify(result) });
})();
</script></body></html>"""


socketserver.ThreadingTCPServer.allow_reuse_address = True


class Recorder:
    def __init__(self):
        self.paths = []
        self.reports = []
        self.lock = threading.Lock()


def serve(port, recorder):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            with recorder.lock:
                recorder.paths.append(self.path)
            body = FOREIGN_PAGE if self.path == "/foreign.html" else b"<!doctype html>blocked"
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(length)
            with recorder.lock:
                recorder.reports.append(json.loads(data))
            self.send_response(204)
            self.end_headers()

    server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


EXPECTED_MAIN = [
    "PASS label",
    "PASS sync host_info",
    "PASS async exit_guard_ack",
    "PASS error record",
    "PASS argument failure",
    "PASS unknown command",
    "PASS plugin command not granted",
    "PASS plugin app version",
    "PASS updater without a key",
    "PASS updater ids are the shell's resource ids",
    "PASS chrome_background",
    "PASS available_monitors",
    "PASS primary_monitor",
    "PASS current_monitor",
    "PASS monitor_from_point",
    "PASS monitor_from_point argument failure",
    "PASS cursor_position",
    "PASS dialog argument failure",
    "PASS dialog answered with Return",
    "PASS dialog closed with Escape",
    "PASS two dialogs at once",
    "PASS open dialog cancelled",
    "PASS save dialog",
    "PASS policy header on every response",
    "PASS boot script ran by its hash",
    "PASS inline script without a hash refused",
    "PASS window_open_vault",
    "PASS vault ready from vault-1",
    "PASS each window keeps its own chrome",
    'PASS vault-1 got e2e:ping {"n":1}',
    "PASS main did not get it",
]


def xdotool(display, *args):
    return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, timeout=20)


def move_pointer(display, x, y):
    xdotool(display, "mousemove", str(x), str(y))


def visible_windows(display, title):
    result = xdotool(display, "search", "--onlyvisible", "--name", f"^{title}$")
    return result.stdout.split()


def press(display, window, key):
    xdotool(display, "windowfocus", window)
    xdotool(display, "key", "--window", window, key)


def press_in_window(app, display, title, key, timeout=40.0):
    """Waits for the top-level window named `title`, focuses it and presses
    `key` there; true once the window has gone again."""
    found = []

    def shown():
        found[:] = visible_windows(display, title)
        return bool(found)

    if not app.wait_for(shown, timeout=timeout):
        return False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = found[-1]
        press(display, window, key)
        # Gone means answered; a key that arrived too early is sent again, but
        # only after long enough that a slow first one cannot also land in the
        # box the page opens next.
        if app.wait_for(lambda: not visible_windows(display, title), timeout=4.0):
            return True
    return False


def dismiss_together(app, display, titles, key, timeout=40.0):
    """Waits until the boxes named `titles` are all shown, then presses `key`
    until none is left. While several modal boxes are open GTK sends every key
    to the one shown last, so which box a key reaches is not ours to choose."""
    if not app.wait_for(lambda: all(visible_windows(display, t) for t in titles),
                        timeout=timeout):
        return False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        left = [w for t in titles for w in visible_windows(display, t)]
        if not left:
            return True
        press(display, left[-1], key)
        app.wait_for(lambda: len([w for t in titles for w in visible_windows(display, t)])
                     < len(left), timeout=4.0)
    return False


# The page of another origin has to be served on the development server's
# port, the one origin the navigation guard lets through, so runs from several
# checkouts on one machine take turns for it rather than fail to bind.
PORT_LOCK = "/tmp/tarnwick-e2e-port-1420.lock"


def run_bridge_checks(binary, display, failures):
    with open(PORT_LOCK, "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        run_bridge_checks_holding_the_port(binary, display, failures)


def run_bridge_checks_holding_the_port(binary, display, failures):
    recorder = Recorder()
    foreign = serve(1420, recorder)
    outside = serve(1421, recorder)  # a port the guard refuses
    app = App(binary, display)
    try:
        # The page's boxes, in the order it opens them; the second pair is
        # open at the same time. The pointer is placed while the application
        # is connected (Xvfb resets it when its last client goes).
        for titles, key in [(["E2E return"], "Return"), (["E2E escape"], "Escape"),
                            (["E2E first", "E2E second"], "Escape"),
                            (["E2E open"], "Escape"), (["E2E save"], "Return")]:
            if len(titles) == 1:
                answered = press_in_window(app, display, titles[0], key)
            else:
                answered = dismiss_together(app, display, titles, key)
            if not answered:
                failures.append(f"no dialog {' and '.join(titles)!r} to answer")
            move_pointer(display, 321, 123)
        done = app.wait_for(lambda: recorder.reports, timeout=60)
        trace = app.trace()
    finally:
        app.stop()
        foreign.shutdown()
        outside.shutdown()
    lines = trace.splitlines()
    for expected in EXPECTED_MAIN:
        if expected not in lines:
            failures.append(f"missing {expected!r}")
    for line in lines:
        if line.startswith("FAIL"):
            failures.append(line)
    if not done:
        failures.append("the page of another origin never reported")
    else:
        report = recorder.reports[0]
        if report.get("bridge") != "undefined":
            failures.append(f"the bridge was injected into another origin: {report}")
        reply = json.loads(report.get("reply", "{}"))
        if reply != {"ok": False, "error": "Command host_info not allowed by ACL"}:
            failures.append(f"another origin was not refused: {report}")
    if "/blocked.html" in recorder.paths:
        failures.append("the navigation guard let an outside address through")
    if failures:
        failures.append("trace:\n" + trace + "\nstderr:\n" + app.stderr()[-4000:])
    app.remove()


def run_failing_start(binary, display, failures):
    app = App(binary, display)
    try:
        app.wait_for(lambda: "ROOT " in app.trace(), timeout=40)
        trace = app.trace()
    finally:
        app.stop()
    root = None
    for line in trace.splitlines():
        if line.startswith("ROOT "):
            root = json.loads(line[5:])
    if root is None:
        failures.append("the failing front end never reported:\n" + app.stderr()[-4000:])
    elif not root.startswith("Tarnwick failed to start.\n\n") or "e2e start failure" not in root:
        failures.append(f"the boot page painted {root!r}")
    app.remove()


def main(e2e_binary, failing_binary):
    xvfb = Xvfb()
    results = {}
    try:
        for name, run, binary in [
            ("bridge, commands, events and origins", run_bridge_checks, e2e_binary),
            ("start failure painted by the boot page", run_failing_start, failing_binary),
        ]:
            failures = []
            run(binary, xvfb.display, failures)
            results[name] = failures
    finally:
        xvfb.stop()
    failed = 0
    for name, failures in results.items():
        print(("FAIL " if failures else "PASS ") + name)
        for failure in failures:
            print("   ", failure)
        failed += bool(failures)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
