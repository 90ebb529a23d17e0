"""End-to-end test of the shell's desktop duties, each scenario with a private
session bus, on X servers of the test's own: the quit guard (window closes
sent the way a window manager sends them, the Quit and Close Window items,
SIGTERM, the end of the desktop session through a stand-in session manager,
pages that reload or whose web process dies), Markdown files handed over by
the desktop at the first launch and by later launches, and the menu (items
activated through the application's exported actions and by a key press).

The page (tests/shell/e2e/desktop-page) writes what it sees to the trace log;
this script drives the application from outside and checks the page's lines
against what it can see for itself: which X windows exist, whether the process
runs, the files on disk.

usage: desktop_test.py <tarnwick-e2e-desktop> <tarnwick-e2e-x11> <tarnwick-e2e-session-manager>"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from harness import Xvfb, hermetic_environment, start_private_bus

VAULT_ID = "5f0c7a52-8d1e-4c3b-9a47-1e2d3c4b5a69"
APP_ID = "com.tarnwick.app"
APP_PATH = "/com/tarnwick/app"
UUID_V4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")



def window_path(number):
    """GTK numbers application windows from 1 in the order they are made."""
    return f"{APP_PATH}/window/{number}"


class Session:
    """One hermetic home with a registered vault and a private session bus;
    every launch of the binary in the session shares them."""

    def __init__(self, binary, x11, display, mode):
        self.binary = binary
        self.x11_tool = x11
        self.root = tempfile.mkdtemp(prefix="tarnwick-desktop-")
        self.failures = []
        self.vault = os.path.join(self.root, "notes")
        self.outside = os.path.join(self.root, "elsewhere")
        os.makedirs(os.path.join(self.vault, "inbox"))
        os.makedirs(self.outside)
        with open(os.path.join(self.vault, "e2e-mode.txt"), "w") as f:
            f.write(mode + "\n")
        data = os.path.join(self.root, "data", APP_ID)
        os.makedirs(data)
        with open(os.path.join(data, "vaults.json"), "w") as f:
            json.dump({"vaults": [{"id": VAULT_ID, "display_name": "notes", "root": self.vault}]}, f)
        self.data = data
        # The harness's hermetic run, but with the session bus started below.
        self.env = hermetic_environment(self.root, display)
        self.env.update({"GSETTINGS_BACKEND": "memory", "GIO_USE_VFS": "local"})
        self.bus, address = start_private_bus(self.root)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.output = open(os.path.join(self.root, "output.txt"), "ab")
        self.processes = []

    # Processes

    def launch(self, *args, cwd=None):
        process = subprocess.Popen([self.binary, *args], env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=self.output, stderr=self.output, cwd=cwd)
        self.processes.append(process)
        return process

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.bus.terminate()
        self.bus.wait(timeout=10)
        self.output.close()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def report(self):
        with open(os.path.join(self.root, "output.txt"), "rb") as f:
            output = f.read().decode("utf-8", "replace")
        return "trace:\n" + "\n".join(self.trace()) + "\noutput:\n" + output[-4000:]

    # What the page wrote

    def trace(self):
        path = os.path.join(self.root, "state", APP_ID, "logs", "trace.log")
        try:
            with open(path, encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def lines(self, prefix):
        return [line for line in self.trace() if line.startswith(prefix)]

    def wait_for(self, what, predicate, timeout=30.0):
        """Polls until `predicate` holds; a timeout is recorded as a failure."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate()
            if value:
                return value
            if time.monotonic() > deadline:
                self.failures.append(f"timed out waiting for {what}")
                return value
            time.sleep(0.05)

    def wait_line(self, line, timeout=30.0):
        return self.wait_for(repr(line), lambda: line in self.trace(), timeout)

    def expect(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    # X11 and the bus

    def x11(self, *args):
        return subprocess.run([self.x11_tool, *args], env=self.env, capture_output=True, text=True,
                              timeout=20)

    def windows(self):
        """The viewable application windows, by object path."""
        listed = self.x11("list").stdout.split()
        return {listed[i] for i in range(0, len(listed) - 1, 2) if listed[i + 1] == "viewable"}

    def gdbus(self, object_path, method, *args):
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", APP_ID, "--object-path", object_path,
             "--method", method, *args], env=self.env, capture_output=True, text=True, timeout=20)
        if result.returncode != 0:
            self.failures.append(f"gdbus {method} {args}: {result.stderr.strip()}")
        return result.stdout

    def menus(self):
        """The exported menu bar as {title: [(item title, action name), …]}."""
        text = self.gdbus(APP_PATH + "/menus/menubar", "org.gtk.Menus.Start",
                          "[" + ",".join(str(i) for i in range(200)) + "]")
        groups = {}
        for group, menu, items in re.findall(r"\((?:uint32 )?(\d+), (?:uint32 )?(\d+), \[(.*?)\]\)",
                                             text):
            groups[(int(group), int(menu))] = re.findall(r"\{(.*?)\}", items)

        def link(item, kind):
            found = re.search(r"'" + kind + r"': <\((?:uint32 )?(\d+), (?:uint32 )?(\d+)\)>", item)
            return (int(found.group(1)), int(found.group(2))) if found else None

        def attribute(item, name):
            found = re.search(r"'" + name + r"': <'([^']*)'>", item)
            return found.group(1) if found else None

        def flatten(key):
            entries = []
            for item in groups.get(key, []):
                section = link(item, ":section")
                if section:
                    entries.extend(flatten(section))
                else:
                    entries.append((attribute(item, "label"), attribute(item, "action")))
            return entries

        bar = {}
        for item in groups.get((0, 0), []):
            submenu = link(item, ":submenu")
            bar[attribute(item, "label")] = flatten(submenu) if submenu else []
        return bar

    def enabled_actions(self):
        text = self.gdbus(APP_PATH, "org.gtk.Actions.DescribeAll")
        return {name: state == "true" for name, state in re.findall(r"'([^']+)': \((true|false),", text)}

    def activate(self, action):
        name = action.removeprefix("app.")
        self.gdbus(APP_PATH, "org.gtk.Actions.Activate", f"'{name}'", "[]", "{}")


def action_of(bar, menu, title):
    for label, action in bar.get(menu, []):
        if label == title:
            return action
    return None


def tokens(session, label, prefix="FLUSH"):
    """(token, reason) of every line `prefix label token reason`, in order."""
    found = []
    for line in session.lines(f"{prefix} {label} "):
        parts = line.split()
        found.append((int(parts[2]), parts[3] if len(parts) > 3 else None))
    return found


# The quit guard and the menu

def check_menu(s, bar):
    s.expect(list(bar) == ["Tarnwick", "File", "Edit", "Window", "Help"],
             f"the menu bar reads {list(bar)}")
    titles = {menu: [label for label, _ in items] for menu, items in bar.items()}
    s.expect(titles.get("Tarnwick", [])[:2] == ["About Tarnwick", "Settings"]
             and titles.get("Tarnwick", [])[-1] == "Quit Tarnwick",
             f"the application menu reads {titles.get('Tarnwick')}")
    s.expect(titles.get("File") == ["Ping", "Never", "Finish Late", "Finish Quit"],
             f"the File menu reads {titles.get('File')}")
    s.expect(titles.get("Edit") == ["Undo", "Redo", "Cut", "Copy", "Paste", "Select All"],
             f"the Edit menu reads {titles.get('Edit')}")
    s.expect(titles.get("Window") == ["Minimize", "Zoom", "Close Window"],
             f"the Window menu reads {titles.get('Window')}")
    s.expect(titles.get("Help") == ["Rock & Roll"], f"the Help menu reads {titles.get('Help')}")
    enabled = s.enabled_actions()
    for menu, title, wanted in [("File", "Ping", True), ("File", "Never", False),
                                ("File", "Finish Late", True), ("Edit", "Copy", True)]:
        action = action_of(bar, menu, title)
        s.expect(action is not None and enabled.get(action.removeprefix("app.")) == wanted,
                 f"{title} is exported as {action} with enabled={enabled.get(str(action)[4:])}")


def menu_lines(s, item):
    return {line.split()[1] for line in s.lines("MENU ") if line.split()[2] == item}


def choose_in(s, action, item, into, label):
    """Focuses a window and chooses a menu item until it reaches that window's
    page. Each choice reaches one page only, the one in the window the person
    is in; X events reach the application in order, so once the item arrives
    in the focused window everything sent to the X server before the focus
    has been handled too. Focus and the bus are two roads, so a choice made
    before the focus arrived goes to the window focused before and is made
    again."""
    s.x11("focus", into)
    for _ in range(20):
        before = len(s.lines("MENU "))
        s.activate(action)
        if not s.wait_for(f"{item} to reach a page", lambda: len(s.lines("MENU ")) > before, timeout=10):
            return
        time.sleep(0.3)  # a choice sent to every window would have arrived by now
        reached = s.lines("MENU ")[before:]
        s.expect(len(reached) == 1, f"one choice of {item} reached {reached}")
        if reached[-1] == f"MENU {label} {item}":
            return
    s.expect(False, f"{item} never reached {label}")


def run_guard(binary, x11, display):
    s = Session(binary, x11, display, "guard")
    main, late, silent, refuse, reload = (window_path(n) for n in (1, 2, 3, 4, 5))
    labels = {"main": "main", "late": "vault-1", "silent": "vault-2", "refuse": "vault-3",
              "reload": "vault-4"}
    app = s.launch()
    try:
        for role, label in labels.items():
            s.wait_line(f"READY {label} {role}", timeout=45)
        s.expect(s.wait_for("five application windows",
                            lambda: s.windows() == {main, late, silent, refuse, reload}),
                 f"the application windows are {s.windows()}")
        for line in ["PASS menu installed", "PASS labels without zoom refused"]:
            s.expect(line in s.trace(), f"missing {line!r}")

        # The menu: an item reaches the page of the window the person is in
        # by its id; a disabled item and a standard item send nothing.
        # Activations are handled in order, so once the later item has
        # arrived the earlier ones would have too.
        bar = s.menus()
        check_menu(s, bar)
        ping = action_of(bar, "File", "Ping")
        s.activate(action_of(bar, "File", "Never"))
        s.activate(action_of(bar, "Edit", "Copy"))
        choose_in(s, ping, "e2e.ping", main, "main")
        s.expect(not menu_lines(s, "e2e.never"), "the disabled item was activated")
        s.expect(all(line.split()[2] == "e2e.ping" for line in s.lines("MENU ")),
                 f"a standard item reached a page: {s.lines('MENU ')}")

        # Three window closes at once: late acknowledges and answers when the
        # menu says so, silent never acknowledges, refuse answers no.
        started = time.monotonic()
        for path in (late, silent, refuse):
            s.expect(s.x11("close", path).returncode == 0, f"no window {path} to close")
        for role in ("late", "silent", "refuse"):
            s.wait_for(f"the close flush in {role}", lambda r=role: tokens(s, labels[r]))
        s.wait_for("refuse answering no", lambda: s.lines("ANSWERED vault-3 "))
        # The deadline is 2 s from the flush requests, which follow the close.
        time.sleep(max(0.0, started + 1.5 - time.monotonic()))
        before = s.windows()
        looked = time.monotonic() - started
        s.expect(silent in before or looked >= 1.95,
                 f"the silent window went before its 2 s deadline ({looked:.2f} s)")
        s.wait_for("the silent window to go", lambda: silent not in s.windows(), timeout=15)
        gone_after = time.monotonic() - started
        after = s.windows()
        s.expect(late in after, "the window that acknowledged went at the deadline")
        s.expect(refuse in after, "the window that answered no went")
        s.expect(gone_after >= 2.0, f"the silent window went after {gone_after:.2f} s")

        close_tokens = [tokens(s, labels[r])[0] for r in ("late", "silent", "refuse")]
        s.expect(all(reason == "close" for _, reason in close_tokens)
                 and len({token for token, _ in close_tokens}) == 3,
                 f"close flushes {close_tokens}")

        # Another close of the window whose round is open is swallowed.
        s.x11("close", late)
        choose_in(s, ping, "e2e.ping", main, "main")
        s.expect(len(tokens(s, "vault-1")) == 1, f"late was asked {tokens(s, 'vault-1')}")
        s.expect(late in s.windows() and not s.lines("ANSWERED vault-1 "),
                 "the late window went without its answer")

        choose_in(s, action_of(bar, "File", "Finish Late"), "e2e.finish-late", late, "vault-1")
        s.wait_for("the late window to go", lambda: late not in s.windows(), timeout=15)
        s.expect(s.lines("ANSWERED vault-1 ") == [f"ANSWERED vault-1 {close_tokens[0][0]} yes"],
                 f"late answered {s.lines('ANSWERED vault-1 ')}")

        # A second close of the window that refused, from the menu's Close
        # Window on the focused window, opens a new round.
        choose_in(s, ping, "e2e.ping", refuse, "vault-3")
        s.activate(action_of(bar, "Window", "Close Window"))
        s.wait_for("the refusing window to go", lambda: refuse not in s.windows(), timeout=15)
        refusals = tokens(s, "vault-3")
        s.expect(len(refusals) == 2 and refusals[1][0] > refusals[0][0],
                 f"the refusing window was asked {refusals}")
        s.expect(s.lines("ANSWERED vault-3 ") == [f"ANSWERED vault-3 {refusals[0][0]} no",
                                                  f"ANSWERED vault-3 {refusals[1][0]} yes"],
                 f"refuse answered {s.lines('ANSWERED vault-3 ')}")
        s.expect(tokens(s, "vault-2") == [close_tokens[1]], "silent was asked again")
        s.expect(tokens(s, "main") == [] and tokens(s, "vault-4") == [],
                 "a window that was not closed was asked")

        # Quit from the menu, answered no: the application runs on. The window
        # whose page reloads after acknowledging holds no round open.
        s.activate(action_of(bar, "Tarnwick", "Quit Tarnwick"))
        s.wait_for("main answering the first quit", lambda: s.lines("ANSWERED main "))
        first_quit = tokens(s, "main")
        s.expect(len(first_quit) == 1 and first_quit[0][1] == "quit", f"quit flushes {first_quit}")
        s.wait_for("the reloaded page", lambda: s.lines("READY vault-4 ") == ["READY vault-4 reload"] * 2)
        s.expect(tokens(s, "vault-4") == first_quit, f"the reloading window was asked {tokens(s, 'vault-4')}")
        choose_in(s, ping, "e2e.ping", main, "main")
        s.expect(app.poll() is None and main in s.windows(), "the refused quit ended the application")

        # SIGTERM: a new round; a second SIGTERM meanwhile asks nobody again;
        # the process waits past the deadline for the acknowledged answer.
        app.send_signal(signal.SIGTERM)
        s.wait_for("main holding the second quit", lambda: s.lines("HOLDING main "))
        held_at = time.monotonic()
        s.wait_for("the page reloaded again", lambda: len(s.lines("READY vault-4 ")) == 3)
        app.send_signal(signal.SIGTERM)
        time.sleep(2.5)
        s.expect(app.poll() is None, "the process ended before its acknowledged window answered")
        s.expect(len(tokens(s, "main")) == 2, f"main was asked {tokens(s, 'main')}")
        quits = tokens(s, "main")
        s.expect(quits[-1][1] == "quit" and quits[-1][0] > refusals[-1][0],
                 f"the second quit flush was {quits[-1]}")
        choose_in(s, action_of(bar, "File", "Finish Quit"), "e2e.finish-quit", main, "main")
        try:
            status = app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        s.expect(status == 0, f"after the answer yes the process ended with {status}")
        s.expect(tokens(s, "vault-4")[-1:] == quits[-1:], f"the reloading window was asked {tokens(s, 'vault-4')}")
        s.expect(s.lines("ANSWERED main ")[-1:] == [f"ANSWERED main {quits[-1][0]} yes"],
                 f"main answered {s.lines('ANSWERED main ')}")
        s.expect(time.monotonic() - held_at >= 2.5, "the process did not wait for the answer")
        for line in s.trace():
            if line.startswith("FAIL"):
                s.failures.append(line)
    finally:
        s.close()
    return s


# Files handed over by the desktop; then the main window goes first, and the
# web processes die during a quit round

def mtime_ms(path):
    return os.stat(path).st_mtime_ns // 1_000_000


def check_pending(s, answer, expected, known_ids):
    """`expected`: [(path, relative path in the vault or None)], in order."""
    got = [item.get("reader", {}).get("path") for item in answer]
    if not s.expect(got == [path for path, _ in expected], f"pending files {got}"):
        return
    for item, (path, relative) in zip(answer, expected):
        reader = item["reader"]
        with open(path, encoding="utf-8") as f:
            body = f.read()
        wanted_vaults = [{"vaultId": VAULT_ID, "relativePath": relative}] if relative else []
        s.expect(item["vaults"] == wanted_vaults, f"{path}: vaults {item['vaults']}")
        s.expect(list(reader) == ["id", "fileName", "path", "body", "modifiedAt"],
                 f"{path}: members {list(reader)}")
        s.expect(reader["fileName"] == os.path.basename(path) and reader["body"] == body
                 and reader["modifiedAt"] == mtime_ms(path),
                 f"{path}: reader {reader}, modified {mtime_ms(path)}")
        s.expect(UUID_V4.match(reader["id"]) is not None, f"{path}: id {reader['id']}")
        if path in known_ids:
            s.expect(reader["id"] == known_ids[path], f"{path} got a second id")
        known_ids[path] = reader["id"]


def check_reads(s, count):
    """The page reads every pending file back by its id: the same record."""
    s.wait_for(f"{count} files read back", lambda: len(s.lines("READ ")) >= count)
    reads = s.lines("READ ")
    s.expect(len(reads) == count and all(line.endswith(" same") for line in reads),
             f"opened_file_read answered {reads}")


def write(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return path


def run_opened(binary, x11, display):
    s = Session(binary, x11, display, "opened")
    try:
        inside = write(os.path.join(s.vault, "inbox", "inside.md"), "# Inside\n\nIn the vault.\n")
        outside = write(os.path.join(s.outside, "a#b?c 100% far.markdown"), "# Outside\n")
        later = write(os.path.join(s.vault, "inbox", "Later.MD"), "later\n")
        second = write(os.path.join(s.outside, "second.txt"), "plain text\n")
        picture = write(os.path.join(s.outside, "picture.png"), "not a picture\n")
        rich = write(os.path.join(s.outside, "letter.rtf"), "{\\rtf1}\n")
        note = write(os.path.join(s.outside, "handed.md"), "# Handed over\n")
        main, watcher = window_path(1), window_path(2)
        app = s.launch(inside, picture, outside)
        s.wait_line("READY main main", timeout=45)
        s.wait_line("READY vault-1 watcher", timeout=45)
        known_ids = {}
        first = [json.loads(line[len("PENDING "):]) for line in s.lines("PENDING ")]
        if s.expect(len(first) == 1, f"pending answers at start: {first}"):
            check_pending(s, first[0], [(inside, "inbox/inside.md"), (outside, None)], known_ids)
        check_reads(s, 2)

        # A second launch hands its files to the running one over the bus; a
        # name relative to its own folder reaches the first as a whole path,
        # and the main window is given the focus.
        s.x11("focus", watcher)
        s.wait_for("the watching window to have the focus",
                   lambda: s.x11("focused").stdout.strip() == watcher, timeout=15)
        handing = s.launch(outside, rich, later, os.path.basename(second), cwd=s.outside)
        try:
            status = handing.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = None
        s.expect(status == 0, f"the second launch ended with {status}")
        s.wait_for("the handed-over files", lambda: len(s.lines("PENDING ")) >= 2)
        s.expect(s.lines("EVENT main reader:opened ") == ["EVENT main reader:opened null"],
                 f"reader:opened arrived as {s.lines('EVENT main reader:opened ')}")
        answers = [json.loads(line[len("PENDING "):]) for line in s.lines("PENDING ")]
        if s.expect(len(answers) == 2, f"pending answers {answers}"):
            check_pending(s, answers[1], [(outside, None), (later, "inbox/Later.MD"),
                                          (second, None)], known_ids)
        check_reads(s, 5)
        s.expect(app.poll() is None, "the first instance ended")
        s.wait_for("the main window to take the focus",
                   lambda: s.x11("focused").stdout.strip() == main, timeout=15)

        # The registry file on disk holds each file once, under its id.
        with open(os.path.join(s.data, "opened-files.json"), encoding="utf-8") as f:
            registry = {record["id"]: record["path"] for record in json.load(f)["files"]}
        s.expect(registry == {i: p for p, i in known_ids.items()}, f"opened-files.json {registry}")

        # Then the main window goes first; the watching vault window stays.
        bar = s.menus()
        s.expect(s.x11("close", main).returncode == 0, "no main window to close")
        s.wait_for("the main window to go", lambda: main not in s.windows(), timeout=15)
        s.expect(watcher in s.windows() and app.poll() is None,
                 "the application went with its main window")

        # Without the main window a menu item still reaches the window the
        # person is in; files handed over still tell every page.
        choose_in(s, action_of(bar, "File", "Ping"), "e2e.ping", watcher, "vault-1")
        chosen = s.lines("MENU ")
        handing = s.launch(note)
        try:
            status = handing.wait(timeout=30)
        except subprocess.TimeoutExpired:
            status = None
        s.expect(status == 0, f"the third launch ended with {status}")
        s.wait_for("reader:opened in the watching window",
                   lambda: len(s.lines("EVENT vault-1 reader:opened null")) == 2, timeout=20)
        s.expect(chosen == ["MENU vault-1 e2e.ping"], f"the menu lines without main: {chosen}")

        # A quit round held by a page whose web process then dies: the round
        # does not wait for it.
        app.send_signal(signal.SIGTERM)
        s.wait_for("the watcher holding the quit", lambda: s.lines("HOLDING vault-1 "))
        time.sleep(2.5)
        s.expect(app.poll() is None, "the process ended while a page held the quit round")
        victims = web_processes(app.pid)
        s.expect(victims, "no web process to end")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        try:
            status = app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        s.expect(status == 0, f"after its web processes died the process ended with {status}")

        for line in s.trace():
            if line.startswith("FAIL"):
                s.failures.append(line)
    finally:
        s.close()
    return s


def web_processes(parent):
    """The pids of the web processes that `parent` started."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == parent and name.startswith("WebKitWebProces"):
            found.append(int(entry))
    return found


# The end of the desktop session

class SessionManager:
    """The stand-in session manager on the session's bus; its report lines
    are collected as they come."""

    def __init__(self, tool, env):
        self.process = subprocess.Popen([tool], env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True, bufsize=1)
        self.reported = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.reported.append(line.strip())

    def lines(self):
        with self.lock:
            return list(self.reported)

    def query_end(self):
        self.process.stdin.write("query-end\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run_session_end(binary, x11, manager_tool, display):
    s = Session(binary, x11, display, "session")
    manager = None
    try:
        manager = SessionManager(manager_tool, s.env)
        s.wait_for("the session manager", lambda: "OWNED" in manager.lines(), timeout=20)
        app = s.launch()
        s.wait_line("READY main main", timeout=45)
        s.wait_for("the application to register with the session",
                   lambda: f"REGISTERED {APP_ID}" in manager.lines(), timeout=20)

        # A logout while the page still holds something: the quit round is
        # open and logout is inhibited before the application answers the
        # query; the page's no lifts the inhibition and the application runs on.
        manager.query_end()
        s.wait_for("main answering the first logout", lambda: s.lines("ANSWERED main "))
        s.wait_for("the inhibition to be lifted",
                   lambda: any(line.startswith("UNINHIBIT ") for line in manager.lines()))
        seen = [line for line in manager.lines() if line.split()[0] in
                ("INHIBIT", "UNINHIBIT", "RESPONSE")]
        inhibits = [line.split(maxsplit=4) for line in seen if line.startswith("INHIBIT ")]
        s.expect(len(inhibits) == 1 and inhibits[0][1:4] == [APP_ID, "1", inhibits[0][3]]
                 and inhibits[0][4] == "Saving open notes",
                 f"the session manager saw {seen}")
        if inhibits:
            s.expect(seen.index(" ".join(inhibits[0])) < seen.index("RESPONSE true")
                     if "RESPONSE true" in seen else False,
                     f"logout was not inhibited before the answer to the query: {seen}")
            s.expect(f"UNINHIBIT {inhibits[0][3]}" in seen, f"another cookie was lifted: {seen}")
        first = tokens(s, "main")
        s.expect(first == [(first[0][0], "quit")] if first else False, f"main was asked {first}")
        s.expect(s.lines("ANSWERED main ") == [f"ANSWERED main {first[0][0]} no"] if first else False,
                 f"main answered {s.lines('ANSWERED main ')}")
        s.expect(app.poll() is None, "the refused logout ended the application")

        # The next logout is answered yes: the application ends by itself.
        manager.query_end()
        try:
            status = app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        s.expect(status == 0, f"after the logout answered yes the process ended with {status}")
        s.expect(len(tokens(s, "main")) == 2 and s.lines("ANSWERED main ")[-1].endswith(" yes"),
                 f"main answered {s.lines('ANSWERED main ')}")
        for line in s.trace():
            if line.startswith("FAIL"):
                s.failures.append(line)
    finally:
        if manager:
            manager.stop()
        s.close()
    if s.failures and manager:
        s.failures.append("session manager: " + " | ".join(manager.lines()))
    return s


# A restart (after an update) through the quit guard

def run_restart(binary, x11, display):
    s = Session(binary, x11, display, "restart")
    app = s.launch()
    note = os.path.join(s.vault, "restart-note.md")
    try:
        s.wait_line("READY main main", timeout=45)
        # The first restart is answered no: the application runs on.
        s.wait_for("main refusing the first restart", lambda: s.lines("ANSWERED main "))
        first = tokens(s, "main")
        s.expect(first[:1] == [(first[0][0], "update")] if first else False,
                 f"the first restart asked {first}")
        s.wait_for("the refused restart's answer", lambda: s.lines("RESTART main "))
        s.expect(s.lines("RESTART main ")[:1] == ["RESTART main null"],
                 f"plugin:process|restart answered {s.lines('RESTART main ')}")
        # The second is held: the page saves 3 s later, and only then does the
        # process start again (the same process, a new program image).
        s.wait_for("main holding the second restart", lambda: s.lines("HOLDING main "))
        held_at = time.monotonic()
        time.sleep(2.4)
        s.expect(not s.lines("RESTARTED "), "the restart came before the page had saved")
        s.expect(app.poll() is None, "the process ended instead of restarting")
        s.wait_for("the restarted page", lambda: s.lines("RESTARTED main "), timeout=45)
        s.expect(time.monotonic() - held_at >= 2.9, "the restart did not wait for the late answer")
        s.expect(s.lines("RESTARTED main ") == ['RESTARTED main "saved late\\n"'],
                 f"the restarted page found {s.lines('RESTARTED main ')}")
        with open(note, encoding="utf-8") as f:
            s.expect(f.read() == "saved late\n", "the note on disk")
        quits = tokens(s, "main")
        s.expect([reason for _, reason in quits] == ["update", "update"],
                 f"the flushes before the restart were {quits}")
        s.expect(s.lines("ANSWERED main ") == [f"ANSWERED main {quits[0][0]} no",
                                               f"ANSWERED main {quits[1][0]} yes"],
                 f"main answered {s.lines('ANSWERED main ')}")
        s.expect(app.poll() is None, "the restarted process is not running")
        # The restarted application quits as usual.
        app.send_signal(signal.SIGTERM)
        try:
            status = app.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        s.expect(status == 0, f"the restarted process ended with {status}")
        for line in s.trace():
            if line.startswith("FAIL"):
                s.failures.append(line)
    finally:
        s.close()
    return s


def run_lane(runs, results):
    """Runs scenarios one after another on an X server of their own."""
    xvfb = Xvfb()
    try:
        for name, run in runs:
            started = time.monotonic()
            try:
                results[name] = (run(xvfb.display), None, time.monotonic() - started)
            except Exception:  # a scenario that breaks is reported, the others go on
                results[name] = (None, traceback.format_exc(), time.monotonic() - started)
    finally:
        xvfb.stop()


def main(binary, x11, manager_tool):
    # Two lanes side by side keep the whole test short; nothing is shared
    # between them but the machine.
    lanes = [
        [("quit guard and menu", lambda display: run_guard(binary, x11, display)),
         ("restart through the quit guard", lambda display: run_restart(binary, x11, display))],
        [("files opened at the first and later launches, main closed first, web processes lost",
          lambda display: run_opened(binary, x11, display)),
         ("logout through the session manager",
          lambda display: run_session_end(binary, x11, manager_tool, display))],
    ]
    results = {}
    threads = [threading.Thread(target=run_lane, args=(lane, results)) for lane in lanes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    failed = 0
    for lane in lanes:
        for name, _ in lane:
            session, error, seconds = results.get(name, (None, "never ran", 0.0))
            failures = session.failures if session else [error]
            print(("FAIL " if failures else "PASS ") + f"{name} ({seconds:.1f} s)")
            for failure in failures:
                print("   ", failure)
            if session and failures:
                print(session.report())
            failed += bool(failures)
            if session:
                session.remove()
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(path) for path in sys.argv[1:4])))
