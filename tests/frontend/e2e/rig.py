"""The WebDriver rig: the real executable under its own Xvfb, started by
WebKitWebDriver with "--automation" in hermetic folders, driven through
Selenium. Helpers: a "vaults.json" fixture, page and whole-screen
screenshots, trace.log, native dialogs through xdotool, the git CLI, and on
request a private session bus, over which a second launch of the program
hands files to the running one as the desktop does; and the test scripts'
checks and case runner."""

import atexit
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "shell", "e2e"))
from harness import Xvfb, hermetic_environment, start_private_bus  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.common.options import ArgOptions  # noqa: E402
from selenium.webdriver.remote.remote_connection import RemoteConnection  # noqa: E402

# A driver call that hangs fails the test instead of stopping it.
RemoteConnection.set_timeout(60)

APP_ID = "com.tarnwick.app"



def scratch_folder(prefix):
    """A temporary folder outside any rig (a remote's repository, a served
    tree), removed when the test script ends."""
    path = tempfile.mkdtemp(prefix=prefix)
    atexit.register(shutil.rmtree, path, True)
    return path


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def owns_listener(pid, port):
    """Whether process `pid` listens on 127.0.0.1:port, read from the
    kernel's socket table and the process's open files."""
    local = "0100007F:%04X" % port
    with open("/proc/net/tcp", encoding="ascii") as table:
        inodes = {f"socket:[{fields[9]}]" for fields in (line.split() for line in list(table)[1:])
                  if fields[1] == local and fields[3] == "0A"}
    if not inodes:
        return False
    try:
        names = os.listdir(f"/proc/{pid}/fd")
    except OSError:
        return False
    for name in names:
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}") in inodes:
                return True
        except OSError:
            pass
    return False


# A test script's failed checks, reported by `run_cases`.
failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run_cases(cases, binary, artifacts):
    """Runs each case (binary, artifacts) with its result line, then the
    failures; the script's exit status."""
    os.makedirs(artifacts, exist_ok=True)
    for case in cases:
        before = len(failures)
        try:
            case(binary, artifacts)
        except Exception as error:  # a broken run is a failure of its case
            # Where the test's own code was when it broke, not inside Selenium.
            frames = traceback.extract_tb(error.__traceback__)
            ours = [f for f in frames if "selenium" not in f.filename] or frames
            where = ours[-1]
            failures.append(f"{case.__name__}: {error!r} at {os.path.basename(where.filename)}:{where.lineno} {where.line}")
        print(("FAIL " if len(failures) > before else "ok   ") + case.__name__, flush=True)
    for failure in failures:
        print("FAIL:", failure)
    print(f"screenshots in {artifacts}")
    return 1 if failures else 0


class AppOptions(ArgOptions):
    """Capabilities that start `binary` with "--automation"."""

    def __init__(self, binary, args=()):
        super().__init__()
        self.binary = binary
        self.args = list(args)

    def to_capabilities(self):
        return {
            "browserName": "Tarnwick",
            "webkitgtk:browserOptions": {"binary": self.binary, "args": ["--automation", *self.args]},
        }

    @property
    def default_capabilities(self):
        return {}


class Rig:
    """One run: Xvfb, hermetic folders, the driver, and the application it
    launched. Prepare fixtures (`add_vault`, `local_storage`) before
    `start`."""

    def __init__(self, binary, artifacts=None, whole_screen=False, args=(), bus=False):
        self.binary = binary
        self.args = list(args)  # given to the application, after "--automation"
        self.whole_screen = whole_screen
        self.root = tempfile.mkdtemp(prefix="tarnwick-rig-")
        self.artifacts = artifacts or os.path.join(self.root, "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)
        self.xvfb = Xvfb()
        self.env = hermetic_environment(self.root, self.xvfb.display)
        # A UTF-8 locale, as a desktop session has: in the C locale GTK cannot
        # write a title such as "… “Field Notes”" as the window's WM_NAME,
        # the only name xdotool searches, and the dialog is never found.
        self.env["LANG"] = "C.UTF-8"
        # The driver's page screenshots are taken from the compositor, whose
        # output the X screen does not show under Xvfb: a run is either for
        # page screenshots or for the whole screen (native dialogs).
        if not whole_screen:
            self.env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
        # With a bus the program is one application instance per run, as on a
        # desktop: a second launch hands its files to the first and ends.
        self.bus = None
        if bus:
            self.bus = self._start_bus()
        # A whole-screen run answers native dialogs with typed keys, which
        # reach a window only when it has the input focus: without a window
        # manager nothing gives a new dialog the focus (GTK's own request is
        # ignored by a bare X server), so such a run has one.
        self.window_manager = None
        if whole_screen:
            self.window_manager = subprocess.Popen(
                ["matchbox-window-manager", "-use_titlebar", "no"], env=self.env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.data_dir = os.path.join(self.env["XDG_DATA_HOME"], APP_ID)
        self.log_dir = os.path.join(self.env["XDG_STATE_HOME"], APP_ID, "logs")
        self.vaults = []
        self.driver = None
        self.driver_process = None

    def _start_bus(self):
        try:
            process, address = start_private_bus(self.root)
        except RuntimeError:
            self.xvfb.stop()
            raise
        self.env.update({"DBUS_SESSION_BUS_ADDRESS": address, "GSETTINGS_BACKEND": "memory",
                         "GIO_USE_VFS": "local"})
        return process

    # Fixtures ---------------------------------------------------------------

    def add_vault(self, name, notes=None):
        """A vault folder under the run's home with `notes` ({path: text}),
        registered in "vaults.json"; returns (id, folder)."""
        folder = os.path.join(self.root, "vaults", name)
        os.makedirs(folder, exist_ok=True)
        for path, text in (notes or {}).items():
            target = os.path.join(folder, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)
        vault_id = str(uuid.uuid4())
        self.vaults.append({"id": vault_id, "display_name": name, "root": folder})
        os.makedirs(self.data_dir, exist_ok=True)
        with open(os.path.join(self.data_dir, "vaults.json"), "w", encoding="utf-8") as f:
            json.dump({"vaults": self.vaults}, f, indent=2)
        return vault_id, folder

    # The run ------------------------------------------------------------------

    def start(self, timeout=60):
        self.driver_log = open(os.path.join(self.root, "driver.txt"), "wb")
        deadline = time.monotonic() + timeout
        # Another program may take the free port before the driver binds it:
        # the driver then ends, and another port is tried. Something answering
        # on the port proves nothing, as it may be that other program.
        while True:
            port = free_port()
            self.driver_process = subprocess.Popen(
                ["WebKitWebDriver", "--host=127.0.0.1", f"--port={port}"], env=self.env,
                stdin=subprocess.DEVNULL, stdout=self.driver_log, stderr=self.driver_log)
            while self.driver_process.poll() is None and not owns_listener(self.driver_process.pid, port):
                if time.monotonic() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start:\n" + self.driver_output())
                time.sleep(0.05)
            if self.driver_process.poll() is None:
                break
            if time.monotonic() > deadline:
                raise RuntimeError("WebKitWebDriver did not start:\n" + self.driver_output())
        address = f"http://127.0.0.1:{port}"
        self.driver = webdriver.Remote(command_executor=address,
                                       options=AppOptions(self.binary, self.args))
        self.driver.set_script_timeout(30)
        return self.driver

    def wait_for(self, predicate, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                if predicate():
                    return True
            except Exception:  # the page may be between loads
                pass
            time.sleep(0.05)
        return False

    def text(self):
        return self.driver.execute_script("return document.body ? document.body.innerText : ''")

    def set_local_storage(self, values):
        """Writes local storage of the application's origin and reloads, so the
        page starts again with it."""
        self.driver.execute_script(
            "for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);"
            "location.reload();", values)

    def painted(self):
        """Returns once the page has drawn two more frames."""
        self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")

    # Looking at it ------------------------------------------------------------

    def page_screenshot(self, name):
        """The page; in a whole-screen run, the screen."""
        self.painted()
        if self.whole_screen:
            return self.screen_screenshot(name)
        path = os.path.join(self.artifacts, name + ".png")
        self.driver.save_screenshot(path)
        return path

    def screen_screenshot(self, name):
        """The whole X screen (menu bar and native dialogs included); its web
        content only in a whole-screen run."""
        path = os.path.join(self.artifacts, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path

    def trace(self):
        try:
            with open(os.path.join(self.log_dir, "trace.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def driver_output(self):
        if not self.driver_log.closed:
            self.driver_log.flush()
        with open(os.path.join(self.root, "driver.txt"), "rb") as f:
            return f.read().decode("utf-8", "replace")

    # Native dialogs and the desktop -------------------------------------------

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)

    def wait_for_window(self, title, timeout=15.0):
        """The X window id of the first visible window named `title`."""
        found = []

        def look():
            result = self.xdotool("search", "--onlyvisible", "--name", title)
            found[:] = result.stdout.split()
            return bool(found)

        return found[0] if self.wait_for(look, timeout) else None

    def press_in_window(self, window, *keys):
        self.xdotool("windowactivate", "--sync", window)
        self.xdotool("key", "--window", window, *keys)

    def type_into_window(self, window, *steps):
        """Gives `window` the focus through the window manager, then sends
        each step as real key events: ("key", name) or ("type", text). A
        step waits a moment for what the one before opened (the location
        entry after Ctrl+L takes the keys only once it is shown)."""
        self.xdotool("windowactivate", "--sync", window)
        for kind, value in steps:
            time.sleep(0.5)
            self.xdotool(kind, "--delay", "20", value) if kind == "type" else self.xdotool(kind, value)

    def hand_over(self, *paths, cwd=None, timeout=30):
        """Launches the program again with `paths`, as the desktop does when
        files are opened with it while it runs (needs the rig's bus); the
        launch's exit status, None if it did not end in time."""
        launch = subprocess.Popen([os.path.abspath(self.binary), *paths], env=self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return launch.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            launch.kill()
            launch.wait()
            return None

    def git(self, folder, *args):
        return subprocess.run(["git", "-C", folder, *args], env=self.env, capture_output=True,
                              text=True, check=True).stdout

    # The end ------------------------------------------------------------------

    def stop(self):
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception:
                pass
        if self.driver_process is not None and self.driver_process.poll() is None:
            self.driver_process.terminate()
            try:
                self.driver_process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.driver_process.kill()
                self.driver_process.wait()
        if self.driver_process is not None:
            self.driver_log.close()
        if self.window_manager is not None:
            self.window_manager.terminate()
            self.window_manager.wait(timeout=10)
        if self.bus is not None:
            self.bus.terminate()
            self.bus.wait(timeout=10)
        self.xvfb.stop()

    def _processes_left(self):
        """Whether a process of this run (its home is the rig's) still runs:
        the engine's own processes end a moment after the program, and one
        writing its caches would put files back into a removed folder."""
        home = f"HOME={self.root}".encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/environ", "rb") as environ:
                    if home in environ.read().split(b"\0"):
                        return True
            except OSError:
                pass
        return False

    def remove(self):
        deadline = time.monotonic() + 15
        while self._processes_left() and time.monotonic() < deadline:
            time.sleep(0.05)
        shutil.rmtree(self.root, ignore_errors=True)
