"""Runs a shell binary under its own Xvfb with hermetic folders, for the
end-to-end tests. Only the test environment disables the web process sandbox
and compositing (root, no GPU)."""

import os
import shutil
import signal
import subprocess
import tempfile
import time


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        # No key repeat ("-r"): a test's key press and release are two
        # requests, and on a loaded machine the release can come later than
        # the server's repeat delay. The repeats then go wherever the focus is
        # by that time: to the next modal box the page opens, which they
        # answer before the test has even seen it.
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
             "-r"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as displays:
            number = displays.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def hermetic_environment(root, display):
    """The environment of one run: its own home, XDG folders and display, no
    session bus. The runtime folder is created."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": root,
        "DISPLAY": display,
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "XDG_STATE_HOME": os.path.join(root, "state"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        # No session bus: every run is its own application instance.
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-bus"),
        "G_MESSAGES_DEBUG": "Tarnwick",
        "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "NO_AT_BRIDGE": "1",
    }
    # A sanitizer build's settings reach the program under test.
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    return env


# A session bus of the run's own: no service is ever started on demand, so
# nothing outside the test (a keyring, dconf, the accessibility bus) joins it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_private_bus(root):
    """Starts a session bus of the run's own in `root`; answers the daemon's
    process and the bus's address."""
    config = os.path.join(root, "bus.conf")
    with open(config, "w") as f:
        f.write(BUS_CONFIG.format(socket=os.path.join(root, "bus")))
    process = subprocess.Popen(
        ["dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = process.stdout.readline().strip()
    if not address:
        process.kill()
        process.wait()
        raise RuntimeError("the private session bus did not start")
    return process, address


class App:
    """One run of a shell binary; its standard output and error are collected
    (GLib writes debug lines to standard output)."""

    def __init__(self, binary, display, extra_env=None):
        self.root = tempfile.mkdtemp(prefix="tarnwick-e2e-")
        env = {**hermetic_environment(self.root, display), **(extra_env or {})}
        self.stderr_path = os.path.join(self.root, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([binary], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self._stderr, stderr=self._stderr)

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def trace(self):
        path = os.path.join(self.root, "state", "com.tarnwick.app", "logs", "trace.log")
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if predicate():
                return True
            if self.process.poll() is not None:
                return predicate()
            time.sleep(0.05)
        return False

    def quit(self):
        """Asks the program to quit as the session does (SIGTERM) and answers
        its exit status, or None when it has not ended within 30 s."""
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self._stderr.close()

    def remove(self):
        """Removes the run's folders; call after the last look at them."""
        shutil.rmtree(self.root, ignore_errors=True)


def finish(app, failures, passed):
    """Ends a one-run test: a sanitizer report in the program's output fails
    it; prints each failure (with the output's tail) or the PASS line, removes
    the run's folders and answers the exit status."""
    output = app.stderr()
    if "AddressSanitizer" in output or "runtime error:" in output:
        failures.append("the sanitizer reported a fault")
    for failure in failures:
        print("FAIL", failure)
    if failures:
        print(output[-6000:])
    else:
        print("PASS", passed)
    app.remove()
    return 1 if failures else 0
