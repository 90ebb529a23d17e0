"""Source control in the real executable, on repositories made with the git
CLI, every result read back with git itself: one file staged; the second of
three hunks and then a range of lines staged, each time `git diff --cached`
equal to the patch git gives for the expected index; a hunk discarded; a
commit written in the message-editor tab; an amend; "Undo Last Commit"; a
folder ignored; a commit without an identity through the identity form; the
blame gutter's authors against `git blame --porcelain`; a vault made a
repository. `git fsck` is clean after each. Screenshots of the change list,
a split diff and the history graph.

usage: scm_test.py <tarnwick binary> <artifacts folder> [case names]"""

import json
import os
import subprocess
import sys
import time

from rig import Rig, expect, run_cases, scratch_folder

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Field Notes",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"
IDENTITY = ["-c", "user.name=Ada Lovelace", "-c", "user.email=ada@example.com"]

# Three hunks apart from each other in a note of 30 lines.
BASE = "".join(f"line {n}\n" for n in range(1, 31))
THREE = BASE.replace("line 2\n", "line two\n").replace("line 15\n", "line fifteen\n").replace("line 28\n", "line 28\nline 28 and a half\n")
SECOND_ONLY = BASE.replace("line 15\n", "line fifteen\n")


def git(folder, *args, env=None, check=True):
    return subprocess.run(["git", "-C", folder, *args], env=env, capture_output=True, text=True, check=check).stdout


def make_repository(folder, files, identity=True, ignore_hidden=True):
    """A repository at `folder` whose first commit holds `files`."""
    git(folder, "init", "-q", "-b", "main")
    if identity:
        git(folder, "config", "user.name", "Ada Lovelace")
        git(folder, "config", "user.email", "ada@example.com")
    if ignore_hidden:
        with open(os.path.join(folder, ".gitignore"), "w", encoding="utf-8") as f:
            f.write(".tarnwick/\n")
    for path, text in files.items():
        write(folder, path, text)
    git(folder, *IDENTITY, "add", "-A")
    git(folder, *IDENTITY, "commit", "-q", "-m", "First notes")


def write(folder, path, text):
    target = os.path.join(folder, path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


def read(folder, path):
    try:
        with open(os.path.join(folder, path), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def cached_patch_for(base_files, path, index_text):
    """`git diff --cached` of a repository whose commit holds `base_files`
    and whose index holds `index_text` at `path`: the expected patch."""
    scratch = scratch_folder("tw-expected-")
    make_repository(scratch, base_files)
    write(scratch, path, index_text)
    git(scratch, "add", path)
    return git(scratch, "diff", "--cached")


def fsck_clean(folder):
    result = subprocess.run(["git", "-C", folder, "fsck", "--strict"], capture_output=True, text=True)
    return expect(result.returncode == 0 and "error" not in result.stderr, f"git fsck: {result.stdout}{result.stderr}")


def open_scm(binary, artifacts, files, storage=None, repository=True, identity=True, ignore_hidden=True, prepare=None, whole_screen=False):
    """A started rig showing a vault (a repository of `files` unless told
    otherwise) with the source-control view open; (rig, folder). `prepare`
    is called with the rig and the folder before the application starts; a
    whole-screen rig answers native dialogs."""
    rig = Rig(binary, artifacts, whole_screen=whole_screen)
    try:
        vault_id, folder = rig.add_vault("Field Notes", {".tarnwick/vault.json": MANIFEST})
        if repository:
            make_repository(folder, files, identity, ignore_hidden)
        else:
            for path, text in files.items():
                write(folder, path, text)
        if prepare is not None:
            prepare(rig, folder)
        rig.start()
        rig.wait_for(lambda: "No vaults yet." in rig.text() or find(rig, ".tw-vault"))
        rig.set_local_storage({"tarnwick.lastVaultId": vault_id,
                               "tarnwick.settings": json.dumps({"editorStyle": "markdown"}), **(storage or {})})
        if not rig.wait_for(lambda: find(rig, ".tw-workspace")):
            raise RuntimeError("the workspace did not appear: " + rig.text())
        expected = "true" if repository else "false"

        def shown():
            if not find(rig, ".tw-scm"):
                find(rig, '[data-action="show-source-control"]')[0].click()
            return find(rig, f'.tw-scm[data-repository="{expected}"]')

        if not rig.wait_for(shown):
            raise RuntimeError("the source-control view did not appear: " + rig.text())
    except BaseException:
        # A rig that never got going leaves no display or driver behind.
        rig.stop()
        rig.remove()
        raise
    return rig, folder


def find(rig, selector):
    return rig.driver.find_elements("css selector", selector)


def settled(rig, run, timeout=15.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            return run()
        except (StaleElementReferenceException, IndexError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def click(rig, selector):
    settled(rig, lambda: find(rig, selector)[0].click())


def hover_click(rig, row, action):
    """Clicks a row's hover action (shown while the pointer is on the row)."""
    def run():
        element = find(rig, row)[0]
        ActionChains(rig.driver).move_to_element(element).perform()
        element.find_element("css selector", f'[data-action="{action}"]').click()
    settled(rig, run)


def row(group, path):
    return f'.tw-scm-row[data-group="{group}"][data-path="{path}"]'


def wait_row(rig, group, path, present=True, timeout=20):
    return rig.wait_for(lambda: bool(find(rig, row(group, path))) == present, timeout)


def menu_item(rig, selector, item):
    def run():
        ActionChains(rig.driver).context_click(find(rig, selector)[0]).perform()
        find(rig, f'.tw-context-menu [data-menu-item="{item}"]')[0].click()
    settled(rig, run)


def answer(rig, action="confirm"):
    rig.wait_for(lambda: find(rig, f'.tw-dialog [data-action="{action}"]'), 10)
    click(rig, f'.tw-dialog [data-action="{action}"]')


def diff_ready(rig):
    return rig.wait_for(lambda: rig.driver.execute_script(
        "const d = document.querySelector('.tw-group-active .tw-diff');"
        "return !!d && d.dataset.ready === 'true' && d.getAttribute('aria-busy') !== 'true'"
        " && !!d.querySelector('.cm-editor')"), 30)


def hunk_headers(rig):
    return rig.driver.execute_script(
        "return [...document.querySelectorAll('.tw-group-active .tw-hunk-bar')].map(b => b.dataset.header)")


def press_hunk(rig, header, action):
    """A hunk's button, pressed as a click would (the editor may lay a line
    over it while it scrolls)."""
    settled(rig, lambda: rig.driver.execute_script(
        "document.querySelector(`.tw-group-active .tw-hunk-bar[data-header=\"${arguments[0]}\"] [data-hunk-action=\"${arguments[1]}\"]`).click()",
        header, action))


def case_change_list_and_stage_file(binary, artifacts):
    files = {"Welcome.md": "# Welcome\n", "notes/Plan.md": "plan\n", "notes/Old.md": "old\n"}
    rig, folder = open_scm(binary, artifacts, files)
    try:
        write(folder, "Welcome.md", "# Welcome\n\nA first line of the day.\n")
        write(folder, "ideas/New idea.md", "idea\n")
        os.remove(os.path.join(folder, "notes/Old.md"))
        expected = git(folder, "diff", "--", "Welcome.md")
        click(rig, '[data-action="refresh"]')
        expect(wait_row(rig, "changes", "Welcome.md") and wait_row(rig, "changes", "ideas/New idea.md")
               and wait_row(rig, "changes", "notes/Old.md"), "the change list lacks a change: " + rig.text())
        letters = rig.driver.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('.tw-scm-row[data-path]')]"
            ".map(r => [r.dataset.path, r.querySelector('.tw-scm-letter').textContent]))")
        expect(letters == {"Welcome.md": "M", "ideas/New idea.md": "U", "notes/Old.md": "D"}, f"letters {letters}")
        rig.page_screenshot("change-list")
        hover_click(rig, row("changes", "Welcome.md"), "stage")
        expect(wait_row(rig, "staged", "Welcome.md"), "Welcome.md did not move to the staged changes")
        expect(git(folder, "diff", "--cached") == expected, "git diff --cached is not the file's diff:\n"
               + git(folder, "diff", "--cached"))
        # The folder tree of the library carries the marks.
        click(rig, '[data-action="show-notes"]')
        marks = lambda: rig.driver.execute_script(  # noqa: E731
            "return [...document.querySelectorAll('.tw-folder-tree .tw-decoration')].map(d =>"
            " (d.closest('[data-path]')?.dataset.path ?? d.closest('[data-folder]').dataset.folder) + ' ' + d.textContent)")
        expect(rig.wait_for(lambda: sorted(marks()) == ["Welcome.md M", "ideas •", "notes •"]), f"the folder tree's marks: {marks()}")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def case_hunk_and_lines_staged(binary, artifacts):
    files = {"Log.md": BASE}
    rig, folder = open_scm(binary, artifacts, files, storage={"tarnwick.diffMode": "split"})
    try:
        write(folder, "Log.md", THREE)
        click(rig, '[data-action="refresh"]')
        wait_row(rig, "changes", "Log.md")
        click(rig, row("changes", "Log.md"))
        expect(diff_ready(rig) and rig.wait_for(lambda: len(hunk_headers(rig)) == 3), f"the diff's hunks: {hunk_headers(rig)}")
        rig.page_screenshot("split-diff")
        second = hunk_headers(rig)[1]
        press_hunk(rig, second, "stage")
        want = cached_patch_for(files, "Log.md", SECOND_ONLY)
        expect(rig.wait_for(lambda: git(folder, "diff", "--cached") == want),
               "after staging the second hunk, git diff --cached is:\n" + git(folder, "diff", "--cached"))
        expect(read(folder, "Log.md") == THREE, "staging a hunk changed the working file")
        # The first change's line, chosen in the working side, staged alone.
        rig.wait_for(lambda: len(hunk_headers(rig)) == 2)
        select_lines(rig, 2, 2)
        click(rig, '.tw-group-active [data-action="stageLines"]')
        want = cached_patch_for(files, "Log.md", SECOND_ONLY.replace("line 2\n", "line two\n"))
        expect(rig.wait_for(lambda: git(folder, "diff", "--cached") == want),
               "after staging line 2, git diff --cached is:\n" + git(folder, "diff", "--cached"))
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def select_lines(rig, first, last):
    """Selects lines `first`..`last` (1-based) of the diff's working side:
    a click on the first, then Shift+Down and Shift+End."""
    def run():
        lines = find(rig, ".tw-group-active .cm-merge-b .cm-line")
        ActionChains(rig.driver).click(lines[first - 1]).send_keys(Keys.HOME).perform()
        chord = ActionChains(rig.driver).key_down(Keys.SHIFT)
        for _ in range(last - first):
            chord.send_keys(Keys.DOWN)
        chord.send_keys(Keys.END).key_up(Keys.SHIFT).perform()
    settled(rig, run)
    time.sleep(0.3)


def case_hunk_discarded(binary, artifacts):
    files = {"Log.md": BASE}
    rig, folder = open_scm(binary, artifacts, files, storage={"tarnwick.diffMode": "inline"})
    try:
        write(folder, "Log.md", THREE)
        click(rig, '[data-action="refresh"]')
        wait_row(rig, "changes", "Log.md")
        click(rig, row("changes", "Log.md"))
        expect(diff_ready(rig) and rig.wait_for(lambda: len(hunk_headers(rig)) == 3), "the inline diff has no three hunks")
        third = hunk_headers(rig)[2]
        press_hunk(rig, third, "discard")
        answer(rig)
        want = THREE.replace("line 28 and a half\n", "")
        expect(rig.wait_for(lambda: read(folder, "Log.md") == want), f"the working file after the discard: {read(folder, 'Log.md')!r}")
        expect(git(folder, "diff", "--cached") == "", "discarding a hunk touched the index")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def head(folder):
    return git(folder, "rev-parse", "HEAD").strip()


def case_commit_amend_undo(binary, artifacts):
    files = {"Welcome.md": "# Welcome\n"}
    rig, folder = open_scm(binary, artifacts, files)
    try:
        first = head(folder)
        write(folder, "Welcome.md", "# Welcome\n\nToday.\n")
        git(folder, "add", "Welcome.md")
        click(rig, '[data-action="refresh"]')
        wait_row(rig, "staged", "Welcome.md")
        # An empty box: the message is written in its tab.
        click(rig, '[data-action="commit"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-message-tab .cm-content')), "no message editor tab")
        template = rig.driver.execute_script("return document.querySelector('.tw-message-tab .cm-content').innerText")
        expect("# modified: Welcome.md" in template, f"the template: {template!r}")
        settled(rig, lambda: find(rig, ".tw-message-tab .cm-content")[0].click())
        rig.driver.execute_script(
            "const c = document.querySelector('.tw-message-tab .cm-content'); c.focus();"
            "const line = c.querySelector('.cm-line'); const r = document.createRange(); r.setStart(line, 0); r.collapse(true);"
            "getSelection().removeAllRanges(); getSelection().addRange(r);")
        time.sleep(0.2)
        rig.driver.execute_script("document.execCommand('insertText', false, arguments[0])", "Write the day's first line\n\nIt starts the journal.")
        click(rig, '[data-action="acceptMessage"]')
        expect(rig.wait_for(lambda: head(folder) != first), "no commit was written")
        expect(git(folder, "log", "-1", "--format=%B") == "Write the day's first line\n\nIt starts the journal.\n",
               f"the commit message: {git(folder, 'log', '-1', '--format=%B')!r}")
        second = head(folder)
        # Amend: the box's message replaces the last one.
        box = find(rig, '[data-field="commit-message"]')[0]
        box.send_keys("Begin the journal")
        click(rig, '[data-action="commitMenu"]')
        click(rig, '.tw-context-menu [data-menu-item="commitAmend"]')
        expect(rig.wait_for(lambda: git(folder, "log", "-1", "--format=%B") == "Begin the journal\n"),
               f"after amending: {git(folder, 'log', '-1', '--format=%B')!r}")
        expect(git(folder, "rev-list", "--count", "HEAD").strip() == "2" and head(folder) != second, "amending added a commit")
        # Undo: HEAD goes back to the first commit, the change stays staged.
        rig.wait_for(lambda: find(rig, '.tw-graph-row'))
        rig.page_screenshot("history-graph")
        click(rig, '[data-action="commitMenu"]')
        click(rig, '.tw-context-menu [data-menu-item="undoLastCommit"]')
        expect(rig.wait_for(lambda: head(folder) == first), "Undo Last Commit did not move HEAD back")
        expect(git(folder, "diff", "--cached", "--name-only") == "Welcome.md\n", "the undone changes are not staged")
        expect(rig.wait_for(lambda: find(rig, '[data-field="commit-message"]')[0].get_attribute("value") == "Begin the journal"),
               "the undone message did not come back")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def case_folder_ignored(binary, artifacts):
    files = {"Welcome.md": "# Welcome\n"}
    rig, folder = open_scm(binary, artifacts, files)
    try:
        write(folder, "drafts/one.md", "1\n")
        write(folder, "drafts/two.md", "2\n")
        click(rig, '[data-action="scmMenu"]')
        click(rig, '.tw-context-menu [data-menu-item="viewMode"]')
        click(rig, '[data-action="refresh"]')
        rig.wait_for(lambda: find(rig, '.tw-scm-folder[data-folder="drafts"]'))
        menu_item(rig, '.tw-scm-folder[data-folder="drafts"]', "ignoreFolder")
        expect(rig.wait_for(lambda: read(folder, ".gitignore") == ".tarnwick/\ndrafts/\n"), f".gitignore: {read(folder, '.gitignore')!r}")
        expect(rig.wait_for(lambda: not find(rig, '.tw-scm-folder[data-folder="drafts"]')), "the ignored folder is still listed")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def case_identity_form(binary, artifacts):
    files = {"Welcome.md": "# Welcome\n"}
    rig, folder = open_scm(binary, artifacts, files, identity=False)
    try:
        write(folder, "Welcome.md", "# Welcome\n\nSigned by me.\n")
        click(rig, '[data-action="refresh"]')
        wait_row(rig, "changes", "Welcome.md")
        find(rig, '[data-field="commit-message"]')[0].send_keys("Note who wrote it")
        click(rig, '[data-action="commitMenu"]')
        click(rig, '.tw-context-menu [data-menu-item="commitAll"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-dialog[data-question="identity"]')), "no identity form")
        find(rig, '.tw-dialog [data-field="name"]')[0].send_keys("Grace Hopper")
        find(rig, '.tw-dialog [data-field="email"]')[0].send_keys("grace@example.com")
        click(rig, '.tw-dialog [data-action="confirm"]')
        expect(rig.wait_for(lambda: git(folder, "log", "-1", "--format=%an <%ae>|%s") == "Grace Hopper <grace@example.com>|Note who wrote it\n"),
               f"the commit: {git(folder, 'log', '-1', '--format=%an <%ae>|%s')!r}")
        expect(git(folder, "config", "user.name").strip() == "Grace Hopper", "the identity was not saved")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


def case_blame_gutter(binary, artifacts):
    rig = None
    try:
        files = {"Story.md": "one\ntwo\nthree\n"}
        rig, folder = open_scm(binary, artifacts, files)
        write(folder, "Story.md", "one\ntwo, rewritten\nthree\nfour\n")
        git(folder, "-c", "user.name=Grace Hopper", "-c", "user.email=grace@example.com", "commit", "-q", "-am", "Grace writes")
        write(folder, "Story.md", "one\ntwo, rewritten\nthree\nfour\nfive, not committed\n")
        porcelain = git(folder, "blame", "--porcelain", "Story.md")
        authors, commit_author = [], {}
        current = None
        for line in porcelain.splitlines():
            parts = line.split(" ")
            if len(parts) >= 3 and len(parts[0]) == 40:
                current = parts[0]
            elif line.startswith("author "):
                commit_author[current] = line[len("author "):]
            elif line.startswith("\t"):
                authors.append(commit_author.get(current, ""))
        authors = ["" if a == "Not Committed Yet" else a for a in authors]
        click(rig, '[data-action="refresh"]')
        click(rig, '[data-action="show-notes"]')
        rig.wait_for(lambda: find(rig, '.tw-note-item[data-path="Story.md"]'))
        ActionChains(rig.driver).double_click(find(rig, '.tw-note-item[data-path="Story.md"]')[0]).perform()
        rig.wait_for(lambda: find(rig, ".tw-note-editor[data-ready='true'] .cm-content"))
        click(rig, ".tw-note-editor .cm-line")
        expect(rig.wait_for(lambda: find(rig, '[data-item="blame"]')), "no blame item in the status bar")
        click(rig, '[data-item="blame"]')
        shown = lambda: rig.driver.execute_script(  # noqa: E731
            "return [...document.querySelectorAll('.tw-blame-gutter .tw-blame-mark')].map(m => m.dataset.author)")
        expect(rig.wait_for(lambda: shown() == authors), f"the gutter's authors {shown()} are not git's {authors}")
        rig.page_screenshot("blame-gutter")
    finally:
        if rig is not None:
            rig.stop()
            rig.remove()


def case_initialize(binary, artifacts):
    rig, folder = open_scm(binary, artifacts, {"Welcome.md": "# Welcome\n"}, repository=False)
    try:
        click(rig, '[data-action="initialize"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-scm[data-repository="true"]')), "the view did not become a repository")
        expect(read(folder, ".gitignore") == ".DS_Store\n.tarnwick/\n", f".gitignore: {read(folder, '.gitignore')!r}")
        expect(wait_row(rig, "changes", "Welcome.md"), "the new repository does not list the note")
        fsck_clean(folder)
    finally:
        rig.stop()
        rig.remove()


CASES = {
    "stage_file": case_change_list_and_stage_file,
    "hunks_and_lines": case_hunk_and_lines_staged,
    "discard_hunk": case_hunk_discarded,
    "commit_amend_undo": case_commit_amend_undo,
    "ignore_folder": case_folder_ignored,
    "identity": case_identity_form,
    "blame": case_blame_gutter,
    "initialize": case_initialize,
}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
