"""Source control beyond committing, in the real executable, each result read
back with the git CLI: a branch created, renamed, refused as not fully merged
and then deleted; a checkout refused over local changes, then stashed and
checked out; a stash of the staged changes only (`git stash list`); a
push to a bare repository by file URL (`git ls-remote`); Sync against a
remote that conflicts stops before pushing, and the conflict settled in the
merge editor gives a merge commit with both parents and the chosen text; a
push to `git http-backend` behind Basic auth on 127.0.0.1 whose password is
asked once; a worktree made on a branch and opened in a new window; a clone
over the same server from the vault picker, its password asked once; a
worktree in a folder whose name has a blank; publishing to the code-hosting
service, with the device-flow sign-in, against a stand-in for the service
(the scripted HTTP server of tests/support) and the same Git server: the
code shown, polled until the token, signed in, the repository created,
"origin" set and pushed (`git ls-remote`). `git fsck` is clean after each.
Screenshots of the branch picker, the merge editor and the sign-in code.

Publishing runs the executable that TARNWICK_E2E_HOSTING_BINARY names: one
whose front end has an OAuth client id.

usage: scm_remote_test.py <tarnwick binary> <artifacts folder> [case names]"""

import json
import os
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

from rig import Rig, expect, run_cases, scratch_folder
from vaults_test import choose_folder
from scm_test import IDENTITY, answer, click, find, fsck_clean, git, make_repository, open_scm, read, row, settled, wait_row, write

SUPPORT = os.path.join(os.path.dirname(__file__), "..", "..", "support")
# No question about periodic fetching in the middle of a case.
QUIET = {"tarnwick.autofetchAsked": "1"}


def menu(rig, group, item):
    """An item of a group of the source-control view's "…" menu."""
    click(rig, '[data-action="scmMenu"]')
    click(rig, f'.tw-context-menu [data-menu-item="{group}"]')
    click(rig, f'.tw-context-menu [data-menu-item="{item}"]')


def dialog(rig, kind):
    return rig.wait_for(lambda: find(rig, f'.tw-dialog[data-question="{kind}"]'), 15)


def type_answer(rig, text):
    """Answers a text question with `text`, replacing what it offered."""
    expect(dialog(rig, "text"), "no text question: " + rig.text())

    def run():
        field = find(rig, '.tw-dialog [data-field="text"]')[0]
        rig.driver.execute_script("arguments[0].select()", field)
        field.send_keys(text)
    settled(rig, run)
    click(rig, '.tw-dialog [data-action="confirm"]')


def pick(rig, item):
    expect(dialog(rig, "pick"), "no picker: " + rig.text())
    click(rig, f'.tw-dialog [data-pick="{item}"]')


def current_branch(folder):
    return git(folder, "branch", "--show-current").strip()


def head(folder):
    return git(folder, "rev-parse", "HEAD").strip()


def remote_head(bare, branch="main"):
    line = git(bare, "ls-remote", bare, f"refs/heads/{branch}").split()
    return line[0] if line else None


def commit_file(folder, path, text, message):
    write(folder, path, text)
    git(folder, *IDENTITY, "commit", "-q", "-am", message)


def case_branches(binary, artifacts):
    rig, folder = open_scm(binary, artifacts, {"Welcome.md": "# Welcome\n"}, storage=QUIET)
    try:
        menu(rig, "branchMenu", "createBranch")
        type_answer(rig, "topic")
        expect(rig.wait_for(lambda: current_branch(folder) == "topic"), f"not on the new branch: {current_branch(folder)!r}")
        commit_file(folder, "Welcome.md", "# Welcome\n\nOnly on the topic.\n", "Topic work")
        click(rig, '[data-action="refresh"]')
        rig.wait_for(lambda: find(rig, '.tw-scm-branch[data-branch="topic"]'))
        menu(rig, "branchMenu", "renameBranch")
        type_answer(rig, "topic-two")
        expect(rig.wait_for(lambda: current_branch(folder) == "topic-two"), f"the branch was not renamed: {git(folder, 'branch')!r}")
        # Back to main through the picker of the branch name.
        click(rig, '[data-action="checkoutPicker"]')
        expect(dialog(rig, "pick"), "no branch picker")
        rig.wait_for(lambda: find(rig, '.tw-dialog [data-pick="branch:main"]'))
        rig.page_screenshot("branch-picker")
        pick(rig, "branch:main")
        expect(rig.wait_for(lambda: current_branch(folder) == "main"), f"main was not checked out: {current_branch(folder)!r}")
        # Its commit is on no other branch: refused, asked again, deleted.
        menu(rig, "branchMenu", "deleteBranch")
        pick(rig, "topic-two")
        answer(rig)
        expect(rig.wait_for(lambda: "not fully merged" in rig.text()), "no question about the unmerged branch: " + rig.text())
        expect(git(folder, "branch", "--list", "topic-two").strip() == "topic-two", "the unmerged branch went before the second question")
        answer(rig)
        expect(rig.wait_for(lambda: git(folder, "branch", "--list", "topic-two") == ""), f"the branch is still there: {git(folder, 'branch')!r}")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def case_stash_and_checkout(binary, artifacts):
    rig, folder = open_scm(binary, artifacts, {"Welcome.md": "# Welcome\n"}, storage=QUIET)
    try:
        git(folder, "checkout", "-q", "-b", "other")
        commit_file(folder, "Welcome.md", "# Welcome\n\nOn the other branch.\n", "Other work")
        git(folder, "checkout", "-q", "main")
        write(folder, "Welcome.md", "# Welcome\n\nNot committed.\n")
        click(rig, '[data-action="refresh"]')
        wait_row(rig, "changes", "Welcome.md")
        click(rig, '[data-action="checkoutPicker"]')
        pick(rig, "branch:other")
        expect(rig.wait_for(lambda: find(rig, '.tw-dialog [data-action="stash"]')), "the refused checkout offers no Stash & Checkout: " + rig.text())
        expect(find(rig, '.tw-dialog [data-action="force"]'), "no Checkout Anyway for a local branch")
        expect(current_branch(folder) == "main", "the refused checkout moved HEAD")
        click(rig, '.tw-dialog [data-action="stash"]')
        expect(rig.wait_for(lambda: current_branch(folder) == "other"), f"not checked out after stashing: {current_branch(folder)!r}")
        expect(len(git(folder, "stash", "list").splitlines()) == 1, f"git stash list: {git(folder, 'stash', 'list')!r}")
        expect(read(folder, "Welcome.md") == "# Welcome\n\nOn the other branch.\n", f"the working file: {read(folder, 'Welcome.md')!r}")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def case_staged_stash(binary, artifacts):
    files = {"Welcome.md": "# Welcome\n", "Other.md": "other\n"}
    rig, folder = open_scm(binary, artifacts, files, storage=QUIET)
    try:
        write(folder, "Welcome.md", "# Welcome\n\nStaged.\n")
        write(folder, "Other.md", "other, not staged\n")
        git(folder, "add", "Welcome.md")
        click(rig, '[data-action="refresh"]')
        wait_row(rig, "staged", "Welcome.md")
        menu(rig, "stashMenu", "stashStaged")
        type_answer(rig, "Half a thought")
        expect(rig.wait_for(lambda: len(git(folder, "stash", "list").splitlines()) == 1), f"git stash list: {git(folder, 'stash', 'list')!r}")
        listed = git(folder, "stash", "list")
        expect("Half a thought" in listed, f"the stash's message: {listed!r}")
        stashed = git(folder, "stash", "show", "--name-only", "stash@{0}").split()
        expect(stashed == ["Welcome.md"], f"the stash holds {stashed}")
        expect(rig.wait_for(lambda: git(folder, "diff", "--cached") == ""), "the staged change is still staged")
        expect(read(folder, "Other.md") == "other, not staged\n", "the unstaged change went too")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def with_bare_remote(folder, url=None):
    """A bare repository holding `folder`'s main as its origin, tracked."""
    bare = scratch_folder("tw-bare-") + "/notes.git"
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", bare], check=True)
    git(folder, "remote", "add", "origin", url or f"file://{bare}")
    if url is None:
        git(folder, "push", "-q", "-u", "origin", "main")
    else:
        git(folder, "push", "-q", f"file://{bare}", "main")
        git(folder, "fetch", "-q", f"file://{bare}", "main:refs/remotes/origin/main")
        git(folder, "branch", "-q", "--set-upstream-to=origin/main", "main")
    return bare


def case_push(binary, artifacts):
    state = {}

    def prepare(rig, folder):
        state["bare"] = with_bare_remote(folder)
        commit_file(folder, "Welcome.md", "# Welcome\n\nTo be pushed.\n", "Ready to push")

    rig, folder = open_scm(binary, artifacts, {"Welcome.md": "# Welcome\n"}, storage=QUIET, prepare=prepare)
    try:
        rig.wait_for(lambda: "↑1" in rig.text())
        menu(rig, "pullPushMenu", "push")
        expect(rig.wait_for(lambda: remote_head(state["bare"]) == head(folder)), f"git ls-remote: {remote_head(state['bare'])} against {head(folder)}")
        fsck_clean(folder)
        fsck_clean(state["bare"])
    finally:
        rig.stop()
        rig.remove()


def case_sync_conflict_and_merge_editor(binary, artifacts):
    state = {}

    def prepare(rig, folder):
        bare = with_bare_remote(folder)
        other = scratch_folder("tw-other-")
        subprocess.run(["git", "clone", "-q", bare, other], check=True)
        commit_file(other, "Story.md", "one\ntheirs\nthree\n", "Theirs")
        git(other, "push", "-q", "origin", "main")
        commit_file(folder, "Story.md", "one\nours\nthree\n", "Ours")
        state.update(bare=bare, theirs=head(other))

    rig, folder = open_scm(binary, artifacts, {"Story.md": "one\ntwo\nthree\n"}, storage=QUIET, prepare=prepare)
    try:
        ours = head(folder)
        rig.wait_for(lambda: find(rig, '.tw-scm-branch[data-branch="main"]'))
        menu(rig, "pullPushMenu", "sync")
        answer(rig)  # "Sync with the remote?"
        expect(wait_row(rig, "conflicts", "Story.md"), "Sync did not stop at the conflict: " + rig.text())
        # The conflict is listed while Sync still runs; its progress notice
        # above the list goes only once Sync has ended, and a click while it
        # goes lands where the row was.
        expect(rig.wait_for(lambda: not find(rig, '[data-notice="progress"]')), "Sync did not end: " + rig.text())
        expect(remote_head(state["bare"]) == state["theirs"], "Sync pushed although the pull stopped on conflicts")
        expect(find(rig, '[data-notice="operation"][data-operation="merge"]'), "no banner of the merge in progress")
        click(rig, row("conflicts", "Story.md"))
        expect(rig.wait_for(lambda: find(rig, '.tw-group-active [data-view="merge"][data-ready="true"] .tw-conflict-bar')), "the merge editor did not open")
        rig.page_screenshot("merge-editor")
        click(rig, '.tw-group-active .tw-conflict-bar [data-take="both"]')
        click(rig, '.tw-group-active [data-action="saveResolution"]')
        expect(rig.wait_for(lambda: not find(rig, row("conflicts", "Story.md"))), "the conflict is still listed")
        click(rig, '[data-action="continueOperation"]')
        expect(rig.wait_for(lambda: len(git(folder, "rev-list", "--parents", "-n", "1", "HEAD").split()) == 3),
               f"HEAD is no merge commit: {git(folder, 'log', '--oneline', '-3')!r}")
        parents = git(folder, "rev-list", "--parents", "-n", "1", "HEAD").split()[1:]
        expect(parents == [ours, state["theirs"]], f"the merge's parents {parents}, not {[ours, state['theirs']]}")
        expect(git(folder, "show", "HEAD:Story.md") == "one\nours\ntheirs\nthree\n", f"the merged text: {git(folder, 'show', 'HEAD:Story.md')!r}")
        expect(git(folder, "status", "--porcelain") == "", f"left over: {git(folder, 'status', '--porcelain')!r}")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


class Keyring:
    """A private session bus with an unlocked keyring daemon, in the rig's
    folders, so the application has a secret store of its own."""

    def __init__(self, env):
        self.env = env
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=env, capture_output=True, text=True, check=True).stdout.split("\n")
        self.address, self.bus_pid = out[0].strip(), int(out[1])
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        daemon_env = {key: value for key, value in env.items() if key != "DISPLAY"}
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       env=daemon_env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.daemon.stdin.write(b"test-password")
        self.daemon.stdin.close()
        deadline = time.monotonic() + 60
        while not self.ready():
            if time.monotonic() > deadline:
                raise RuntimeError("the keyring daemon did not come up")
            time.sleep(0.05)

    def gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=self.env, capture_output=True, text=True).stdout

    def ready(self):
        # Asked only once the daemon owns the name: a call to the secret
        # service before that would have the bus start a second daemon, one
        # that was given no password.
        owned = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/", "--method",
                           "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets")
        if owned.strip() != "(true,)":
            return False
        alias = self.gdbus("--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets", "--method",
                           "org.freedesktop.Secret.Service.ReadAlias", "default")
        return "/collection/" in alias

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(10)
        os.kill(self.bus_pid, 15)


class GitHttpServer:
    """`git http-backend` behind Basic auth for `user` (any user when None)
    and `token`."""

    def __init__(self, root, user, token):
        named = [] if user is None else ["--user", user]
        self.process = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "git_http_server.py"), root, *named, "--token", token],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def seen(self):
        self.process.stdin.write(json.dumps({"seen": True}) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())["seen"]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)


def case_https_password_asked_once(binary, artifacts):
    served = scratch_folder("tw-served-")
    server = GitHttpServer(served, "ada", "s3cret-token")
    state = {}

    def prepare(rig, folder):
        state["keyring"] = Keyring(rig.env)
        url = f"http://ada@127.0.0.1:{server.port}/notes.git"
        bare = with_bare_remote(folder, url)
        os.rename(bare, os.path.join(served, "notes.git"))
        state["bare"] = os.path.join(served, "notes.git")
        git(state["bare"], "config", "http.receivepack", "true")
        commit_file(folder, "Welcome.md", "# Welcome\n\nOver HTTPS.\n", "Signed push")

    try:
        rig, folder = open_scm(binary, artifacts, {"Welcome.md": "# Welcome\n"}, storage=QUIET, prepare=prepare)
    except BaseException:
        server.stop()
        if "keyring" in state:
            state["keyring"].stop()
        raise
    try:
        rig.wait_for(lambda: "↑1" in rig.text())
        menu(rig, "pullPushMenu", "push")
        expect(rig.wait_for(lambda: "Username for 'http://127.0.0.1:" in rig.text(), 30), "no user name asked: " + rig.text())
        type_answer(rig, "ada")
        expect(rig.wait_for(lambda: "Password for 'http://ada@127.0.0.1:" in rig.text()), "no password asked: " + rig.text())
        type_answer(rig, "s3cret-token")
        expect(rig.wait_for(lambda: remote_head(state["bare"]) == head(folder), 30),
               f"not pushed: {remote_head(state['bare'])} against {head(folder)}: " + rig.text())
        expect(not find(rig, '.tw-dialog'), "asked a second time")
        seen = [name for name in server.seen() if name is not None]
        expect(set(seen) == {"ada"}, f"the server saw the users {seen}")
        fsck_clean(state["bare"])
    finally:
        rig.stop()
        rig.remove()
        server.stop()
        if "keyring" in state:
            state["keyring"].stop()


def case_worktree_in_new_window(binary, artifacts):
    rig, folder = open_scm(binary, artifacts, {"Welcome.md": "# Welcome\n"}, storage=QUIET, whole_screen=True)
    try:
        git(folder, "branch", "draft")
        # The worktree is named after its folder as Git names it, so the
        # blank does not reach a reference name: `git fsck` stays clean.
        destination = os.path.join(rig.root, "Draft worktree")
        os.makedirs(destination)
        menu(rig, "worktreeMenu", "addWorktree")
        pick(rig, "branch:draft")
        choose_folder(rig, "Choose a folder of Markdown files to open as a vault", destination)
        expect(rig.wait_for(lambda: os.path.realpath(destination) in [os.path.realpath(p) for p in worktree_paths(folder)], 30),
               f"git worktree list: {git(folder, 'worktree', 'list')!r}")
        expect(git(destination, "branch", "--show-current").strip() == "draft", "the worktree is not on draft")
        first = rig.driver.current_window_handle
        menu(rig, "worktreeMenu", "openWorktreeInNewWindow")
        expect(dialog(rig, "pick"), "no worktree picker")
        click(rig, ".tw-dialog [data-pick]")  # the only worktree but the main one
        expect(rig.wait_for(lambda: len(rig.driver.window_handles) == 2, 30), f"no second window: {rig.driver.window_handles}")
        second = [h for h in rig.driver.window_handles if h != first][0]
        rig.driver.switch_to.window(second)
        expect(rig.wait_for(lambda: "Draft worktree" in rig.text(), 30), "the new window does not show the worktree: " + rig.text())
        rig.driver.switch_to.window(first)
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def visible_windows(rig):
    return set(rig.xdotool("search", "--onlyvisible", "--name", "").stdout.split())


def answer_new_folder_dialog(rig, before, folder):
    """Answers the untitled folder dialog that appears after `before` (the
    windows shown until then) with `folder`."""
    found = []
    rig.wait_for(lambda: bool(found.extend(visible_windows(rig) - before) or found), 30)
    if not expect(found, "no folder dialog appeared"):
        return
    window = found[0]
    rig.type_into_window(window, ("key", "alt+Home"), ("key", "ctrl+l"), ("type", folder + "/"), ("key", "Delete"), ("key", "Return"))
    if not rig.wait_for(lambda: window not in visible_windows(rig), timeout=5):
        rig.type_into_window(window, ("key", "Return"))
    expect(rig.wait_for(lambda: window not in visible_windows(rig), timeout=10), "the folder dialog did not close")


def case_clone_password_asked_once(binary, artifacts):
    served = scratch_folder("tw-served-")
    source = scratch_folder("tw-source-")
    make_repository(source, {"Welcome.md": "# Welcome\n", "notes/Plan.md": "plan\n"})
    subprocess.run(["git", "clone", "-q", "--bare", source, os.path.join(served, "notes.git")], check=True)
    server = GitHttpServer(served, "ada", "s3cret-token")
    rig = Rig(binary, artifacts, whole_screen=True)
    keyring = None
    places = os.path.join(rig.root, "places")
    os.makedirs(places)
    try:
        keyring = Keyring(rig.env)
        rig.start()
        rig.wait_for(lambda: "No vaults yet." in rig.text())
        click(rig, '[data-action="clone-repository"]')
        before = visible_windows(rig)
        type_answer(rig, f"http://ada@127.0.0.1:{server.port}/notes.git")
        answer_new_folder_dialog(rig, before, places)
        expect(rig.wait_for(lambda: "Username for 'http://127.0.0.1:" in rig.text(), 30), "no user name asked: " + rig.text())
        type_answer(rig, "ada")
        expect(rig.wait_for(lambda: "Password for 'http://ada@127.0.0.1:" in rig.text()), "no password asked: " + rig.text())
        before = visible_windows(rig)
        type_answer(rig, "s3cret-token")
        answer_new_folder_dialog(rig, before, places)
        clone = os.path.join(places, "notes")
        expect(rig.wait_for(lambda: os.path.exists(os.path.join(clone, "notes", "Plan.md")), 30), f"nothing cloned into {places}: {os.listdir(places)}")
        expect(git(clone, "rev-parse", "HEAD") == git(source, "rev-parse", "HEAD"), "the clone's HEAD is not the source's")
        # Once the clone is on disk the page still tells and settles; a second
        # question would wait for its answer and so still be there.
        expect(rig.wait_for(lambda: "was cloned." in rig.text() and not find(rig, '.tw-dialog[data-question="text"]')),
               "asked a second time, or the clone never told: " + rig.text())
        expect(set(n for n in server.seen() if n is not None) == {"ada"}, "the server saw other users")
        fsck_clean(clone)
    finally:
        rig.stop()
        rig.remove()
        server.stop()
        if keyring is not None:
            keyring.stop()


class HostingService:
    """The code-hosting service's stand-in on 127.0.0.1, its API and its web
    host in one: the scripted HTTP server of tests/support."""

    def __init__(self):
        self.process = subprocess.Popen([sys.executable, os.path.join(SUPPORT, "scripted_http_server.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.base = f"http://127.0.0.1:{int(self.process.stdout.readline())}"

    def call(self, command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def script(self, replies):
        """Replaces the replies (JSON bodies by "METHOD path"); forgets the
        requests seen so far."""
        self.call({"script": {key: {"status": status, "headers": [["Content-Type", "application/json"]], "body": json.dumps(body)}
                              for key, (status, body) in replies.items()}})

    def requests(self):
        return self.call({"requests": True})["requests"]

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)


CLIENT_ID = "Iv1.e2e0stand0in0000"  # the hosting executable's, tests/frontend/CMakeLists.txt
DEVICE_CODE = "device-3584"
USER_CODE = "WDJB-MJHT"
TOKEN = "gho_stand_in_token"


def command_bar(rig, command, text):
    ActionChains(rig.driver).key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys("p").key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()
    expect(rig.wait_for(lambda: find(rig, ".tw-command-bar input"), 10), "no command bar")
    settled(rig, lambda: find(rig, ".tw-command-bar input")[0].send_keys(text))
    click(rig, f'.tw-command-bar [data-command="{command}"]')


def header(request, name):
    return next((value for key, value in request["headers"] if key.lower() == name.lower()), None)


def case_publish(binary, artifacts):
    hosting_binary = os.environ.get("TARNWICK_E2E_HOSTING_BINARY")
    if not expect(hosting_binary and os.path.exists(hosting_binary), f"no hosting executable: {hosting_binary!r}"):
        return
    served = scratch_folder("tw-served-")
    bare = os.path.join(served, "notes.git")
    subprocess.run(["git", "init", "-q", "--bare", "-b", "main", bare], check=True)
    git(bare, "config", "http.receivepack", "true")
    server = service = keyring = None
    state = {}
    try:
        # Like the service's own Git host, any user name with the token.
        server = GitHttpServer(served, None, "s3cret-token")
        service = HostingService()
        clone_url = f"http://127.0.0.1:{server.port}/notes.git"
        created = {"full_name": "ada/Field-Notes", "html_url": service.base + "/ada/Field-Notes",
                   "clone_url": clone_url, "ssh_url": "git@127.0.0.1:ada/Field-Notes.git",
                   "default_branch": "main", "private": True}
        replies = {
            "POST /login/device/code": (200, {"device_code": DEVICE_CODE, "user_code": USER_CODE,
                                              "verification_uri": service.base + "/login/device",
                                              "expires_in": 900, "interval": 1}),
            "POST /login/oauth/access_token": (400, {"error": "authorization_pending"}),
            "GET /user": (200, {"login": "ada", "name": "Ada Lovelace"}),
            "POST /user/repos": (201, created),
        }
        service.script(replies)

        def prepare(rig, folder):
            state["keyring"] = Keyring(rig.env)
            rig.env["TARNWICK_GITHUB_API_BASE"] = service.base
            rig.env["TARNWICK_GITHUB_WEB_BASE"] = service.base + "/"

        try:
            rig, folder = open_scm(hosting_binary, artifacts, {"Welcome.md": "# Welcome\n"}, storage=QUIET, prepare=prepare)
        finally:
            keyring = state.get("keyring")
    except BaseException:
        for running in (server, service, keyring):
            if running is not None:
                running.stop()
        raise
    try:
        command_bar(rig, "publishToGitHub", "Publish")
        expect(rig.wait_for(lambda: "Tarnwick wants to sign in using GitHub." in rig.text(), 15), "no sign-in question: " + rig.text())
        answer(rig)  # Allow
        expect(rig.wait_for(lambda: f"Your Code: {USER_CODE}" in rig.text(), 15), "no one-time code shown: " + rig.text())
        rig.page_screenshot("sign-in-code")
        answer(rig)  # Copy & Continue
        expect(rig.wait_for(lambda: f"Enter the code {USER_CODE} at {service.base}/login/device" in rig.text(), 15),
               "no notice of the code to enter: " + rig.text())

        def polls():
            return [r for r in service.requests() if r["path"] == "/login/oauth/access_token"]
        # Pending until the code is entered: polled again and again.
        expect(rig.wait_for(lambda: len(polls()) >= 2, 15), f"not polled twice: {service.requests()}")
        seen = service.requests()
        start = next((r for r in seen if r["path"] == "/login/device/code"), None)
        expect(start is not None and start["body"] == f"client_id={CLIENT_ID}&scope=repo+workflow+user%3Aemail+read%3Auser",
               f"the device-code request: {start}")
        poll = polls()[0]
        expect(poll["body"] == f"client_id={CLIENT_ID}&device_code={DEVICE_CODE}&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code",
               f"the poll: {poll}")
        expect(not find(rig, '.tw-dialog[data-question="text"]'), "asked for a name before the token came")
        replies["POST /login/oauth/access_token"] = (200, {"access_token": TOKEN, "token_type": "bearer", "scope": "repo"})
        service.script(replies)

        expect(rig.wait_for(lambda: "Signed in to GitHub as ada." in rig.text(), 15), "not signed in: " + rig.text())
        type_answer(rig, "Field Notes")
        pick(rig, "private")
        expect(rig.wait_for(lambda: "Username for 'http://127.0.0.1:" in rig.text(), 30), "no user name asked for the push: " + rig.text())
        type_answer(rig, "ada")
        expect(rig.wait_for(lambda: "Password for 'http://ada@127.0.0.1:" in rig.text()), "no password asked: " + rig.text())
        type_answer(rig, "s3cret-token")
        expect(rig.wait_for(lambda: remote_head(bare) == head(folder), 30), f"not pushed: {remote_head(bare)} against {head(folder)}: " + rig.text())
        expect(git(folder, "remote", "get-url", "origin").strip() == clone_url, f"origin: {git(folder, 'remote', '-v')!r}")
        expect(rig.wait_for(lambda: 'Successfully published the "ada/Field-Notes" repository to GitHub.' in rig.text(), 15),
               "no word of the publishing: " + rig.text())

        seen = service.requests()
        asked = [(r["method"], r["path"]) for r in seen]
        expect(("GET", "/repos/ada/Field-Notes") in asked, f"whether the name is taken was not asked: {asked}")
        made = [r for r in seen if (r["method"], r["path"]) == ("POST", "/user/repos")]
        expect(len(made) == 1 and json.loads(made[0]["body"]) == {"name": "Field-Notes", "private": True}, f"the creation: {made}")
        signed = [r for r in seen if r["path"] in ("/user", "/user/repos", "/repos/ada/Field-Notes")]
        expect(signed and all(header(r, "Authorization") == f"Bearer {TOKEN}" for r in signed),
               f"the API requests' credentials: {[header(r, 'Authorization') for r in signed]}")
        fsck_clean(folder)
        fsck_clean(bare)
    finally:
        rig.stop()
        rig.remove()
        server.stop()
        service.stop()
        if keyring is not None:
            keyring.stop()


def worktree_paths(folder):
    return [line.split(" ", 1)[1] for line in git(folder, "worktree", "list", "--porcelain").splitlines() if line.startswith("worktree ")]


CASES = {
    "branches": case_branches,
    "stash_and_checkout": case_stash_and_checkout,
    "staged_stash": case_staged_stash,
    "push": case_push,
    "sync_conflict": case_sync_conflict_and_merge_editor,
    "https_password": case_https_password_asked_once,
    "worktree_window": case_worktree_in_new_window,
    "clone": case_clone_password_asked_once,
    "publish": case_publish,
}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
