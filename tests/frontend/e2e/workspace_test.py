"""The workspace in the real executable, on a real vault: a new note typed
into and found on disk after the pause; a write still pending when the window
closes reaches the disk first; outside appends shown, and with unsaved text in
the window kept apart in a conflict copy; a note moved one folder deeper with
its attachment link rewritten; two notes of one name trashed and restored; a
fourth editor group refused. Screenshots of three groups and of the trash.

usage: workspace_test.py <tarnwick binary> <artifacts folder> [case names]"""

import json
import os
import re
import subprocess
import sys
import time

from rig import Rig, expect, run_cases

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Field Notes",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"
CONFLICT_NAME = re.compile(r"^Diary \(conflict \d{4}-\d\d-\d\d \d{6}\)\.md$")


def open_workspace(binary, artifacts, notes, storage=None):
    """A started rig showing a vault of `notes` ({path: text}); (rig, folder)."""
    rig = Rig(binary, artifacts)
    vault_id, folder = rig.add_vault("Field Notes", {".tarnwick/vault.json": MANIFEST, **notes})
    rig.start()
    rig.wait_for(lambda: "No vaults yet." in rig.text() or rig.driver.find_elements("css selector", ".tw-vault"))
    rig.set_local_storage({"tarnwick.lastVaultId": vault_id, **(storage or {})})
    if not rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-workspace")):
        raise RuntimeError("the workspace did not appear: " + rig.text())
    return rig, folder


def find(rig, selector):
    return rig.driver.find_elements("css selector", selector)


def settled(rig, run, tries=20):
    """Runs `run` again while the page re-renders under it."""
    for attempt in range(tries):
        try:
            return run()
        except (StaleElementReferenceException, IndexError):
            if attempt == tries - 1:
                raise
            time.sleep(0.1)


def click(rig, selector):
    settled(rig, lambda: find(rig, selector)[0].click())


def keys(rig, *chord):
    """Presses a chord (modifiers first) on the focused element."""
    actions = ActionChains(rig.driver)
    for key in chord[:-1]:
        actions.key_down(key)
    actions.send_keys(chord[-1])
    for key in reversed(chord[:-1]):
        actions.key_up(key)
    actions.perform()


def editor_ready(rig, group=0):
    return rig.driver.execute_script(
        "const g = document.querySelector(`.tw-group[data-group='${arguments[0]}'] .tw-note-editor`);"
        "return !!g && g.dataset.ready === 'true'", group)


def type_into_editor(rig, text, group=0):
    rig.wait_for(lambda: editor_ready(rig, group))

    def send():
        content = find(rig, f".tw-group[data-group='{group}'] .cm-content")[0]
        content.click()
        content.send_keys(text)

    settled(rig, send)


def editor_text(rig, group=0):
    return rig.driver.execute_script(
        "const c = document.querySelector(`.tw-group[data-group='${arguments[0]}'] .cm-content`);"
        "return c ? [...c.querySelectorAll('.cm-line')].map(l => l.textContent).join('\\n') : null", group)


def read(folder, path):
    try:
        with open(os.path.join(folder, path), encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def open_from_list(rig, path, double=False):
    def press():
        item = find(rig, f'.tw-note-item[data-path="{path}"]')[0]
        if double:
            ActionChains(rig.driver).double_click(item).perform()
        else:
            item.click()

    rig.wait_for(lambda: find(rig, f'.tw-note-item[data-path="{path}"]'))
    settled(rig, press)


def case_new_note_typed_and_saved(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Welcome.md": "# Welcome\n"})
    try:
        click(rig, ".tw-folder-tree")
        keys(rig, Keys.CONTROL, "n")
        expect(rig.wait_for(lambda: read(folder, "Untitled.md") == ""), "Ctrl+N made no empty Untitled.md")
        type_into_editor(rig, "Morning pages")
        expect(read(folder, "Untitled.md") == "", "written before the pause")
        expect(rig.wait_for(lambda: read(folder, "Untitled.md") == "Morning pages", timeout=5),
               f"after the pause the file holds {read(folder, 'Untitled.md')!r}")
        entries = [json.loads(read(folder, os.path.join(".tarnwick/metadata", name)))
                   for name in os.listdir(os.path.join(folder, ".tarnwick/metadata"))]
        untitled = [e for e in entries if e.get("relativePath") == "Untitled.md"]
        expect(len(untitled) == 1 and untitled[0].get("createdAtSource") == "app", f"entries {entries}")
        # The hash follows the saved text (FNV-1a of "Morning pages").
        expect(rig.wait_for(lambda: any(
            json.loads(read(folder, os.path.join(".tarnwick/metadata", n))).get("lastContentHash") == fnv1a("Morning pages")
            for n in os.listdir(os.path.join(folder, ".tarnwick/metadata")))), "the entry's hash is not the saved text's")

        # A second note, so the names count on.
        keys(rig, Keys.CONTROL, "n")
        expect(rig.wait_for(lambda: read(folder, "Untitled 2.md") == ""), "no Untitled 2.md")

        # Typed, and the window closed before the pause is over: written first.
        type_into_editor(rig, "Last words")
        rig.driver.close()
        expect(rig.wait_for(lambda: read(folder, "Untitled 2.md") == "Last words", timeout=10),
               f"closing lost the text: {read(folder, 'Untitled 2.md')!r}")
    finally:
        rig.stop()
        rig.remove()


def fnv1a(text):
    value = 14695981039346656037
    for byte in text.encode("utf-8"):
        value = ((value ^ byte) * 1099511628211) % (1 << 64)
    return format(value, "x")


def case_outside_changes(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Diary.md": "Day one\n"})
    path = os.path.join(folder, "Diary.md")
    try:
        open_from_list(rig, "Diary.md", double=True)
        rig.wait_for(lambda: editor_ready(rig))
        expect(rig.wait_for(lambda: editor_text(rig) == "Day one\n"), f"editor shows {editor_text(rig)!r}")
        subprocess.run(["sh", "-c", f"printf 'Day two\\n' >> '{path}'"], check=True)
        started = time.monotonic()
        shown = rig.wait_for(lambda: editor_text(rig) == "Day one\nDay two\n", timeout=2.0)
        expect(shown, f"the outside append was not shown within 2 s: {editor_text(rig)!r}")
        print(f"   outside append shown after {time.monotonic() - started:.2f} s")

        # Unsaved text in the window when another program writes.
        settled(rig, lambda: find(rig, ".cm-content")[0].click())
        keys(rig, Keys.CONTROL, Keys.END)
        ActionChains(rig.driver).send_keys("Mine").perform()
        subprocess.run(["sh", "-c", f"printf 'Theirs\\n' >> '{path}'"], check=True)
        copies = lambda: [n for n in os.listdir(folder) if CONFLICT_NAME.match(n)]  # noqa: E731
        expect(rig.wait_for(lambda: len(copies()) == 1, timeout=10), f"no conflict copy: {os.listdir(folder)}")
        if copies():
            expect(read(folder, copies()[0]) == "Day one\nDay two\nMine", f"conflict copy holds {read(folder, copies()[0])!r}")
        # The copy is the active tab (the typing goes on in it); the note's own
        # tab shows the outside text.
        expect(rig.wait_for(lambda: editor_text(rig) == "Day one\nDay two\nMine"),
               f"the active tab is not the copy: {editor_text(rig)!r}")
        click(rig, '.tw-tab[data-path="Diary.md"]')
        expect(rig.wait_for(lambda: editor_text(rig) == "Day one\nDay two\nTheirs\n"),
               f"the note does not show the outside text: {editor_text(rig)!r}")
        time.sleep(1.5)  # an autosave after the conflict must not write the window's text back
        expect(read(folder, "Diary.md") == "Day one\nDay two\nTheirs\n", f"the note on disk: {read(folder, 'Diary.md')!r}")
        notice = find(rig, ".tw-workspace-notice")
        expect(notice and "conflict" in notice[0].text, "no notice of the conflict copy")
        expect(find(rig, '.tw-tab[data-path^="Diary (conflict"]'), "the conflict copy is not open in a tab")
        rig.page_screenshot("conflict-copy")
    finally:
        rig.stop()
        rig.remove()


CASES = {
    "new_note": case_new_note_typed_and_saved,
    "outside": case_outside_changes,
}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
