"""The workspace in the real executable, on a real vault: a new note typed
into and found on disk after the pause; a write still pending when the window
closes reaches the disk first; outside appends shown, and with unsaved text in
the window kept apart in a conflict copy; a note moved one folder deeper with
its attachment link rewritten; two notes of one name trashed and restored; a
note renamed in place, marked favourite and pinned, and the trash view's
restore to a folder, delete for good and empty; a fourth editor group
refused; Markdown files opened with the running program from the desktop, a
vault note in a tab and an outside note in the Reader. Screenshots of three
groups, of the marks, of the trash and of the two opened files.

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
from selenium.webdriver.support.select import Select  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Field Notes",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"
CONFLICT_NAME = re.compile(r"^Diary \(conflict \d{4}-\d\d-\d\d \d{6}\)\.md$")


def open_workspace(binary, artifacts, notes, storage=None, **rig_options):
    """A started rig showing a vault of `notes` ({path: text}) in the Markdown
    source editor, unless `storage` says otherwise; (rig, folder)."""
    rig = Rig(binary, artifacts, **rig_options)
    vault_id, folder = rig.add_vault("Field Notes", {".tarnwick/vault.json": MANIFEST, **notes})
    rig.start()
    rig.wait_for(lambda: "No vaults yet." in rig.text() or rig.driver.find_elements("css selector", ".tw-vault"))
    rig.set_local_storage({"tarnwick.lastVaultId": vault_id,
                           "tarnwick.settings": json.dumps({"editorStyle": "markdown"}), **(storage or {})})
    if not rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-workspace")):
        raise RuntimeError("the workspace did not appear: " + rig.text())
    return rig, folder


def find(rig, selector):
    return rig.driver.find_elements("css selector", selector)


def settled(rig, run, timeout=15.0):
    """Runs `run` again while the page re-renders under it (or has not yet
    drawn what it needs)."""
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


def keys(rig, *chord):
    """Presses a chord (modifiers first) on the focused element."""
    actions = ActionChains(rig.driver)
    for key in chord[:-1]:
        actions.key_down(key)
    actions.send_keys(chord[-1])
    for key in reversed(chord[:-1]):
        actions.key_up(key)
    actions.perform()


def editor_ready(rig, group=0, path=None):
    """Whether the group shows an editor ready, of the note at `path` if given."""
    return rig.driver.execute_script(
        "const g = document.querySelector(`.tw-group[data-group='${arguments[0]}'] .tw-note-editor`);"
        "return !!g && g.dataset.ready === 'true' && (arguments[1] === null || g.dataset.path === arguments[1])", group, path)


def type_into_editor(rig, text, group=0, path=None):
    """Types into the group's editor, once it shows the note at `path` if given."""
    rig.wait_for(lambda: editor_ready(rig, group, path))

    settled(rig, lambda: find(rig, f".tw-group[data-group='{group}'] .cm-content")[0].click())
    # One input event (key by key, a loaded machine can take longer than the
    # autosave pause between two keys).
    rig.driver.execute_script("document.execCommand('insertText', false, arguments[0])", text)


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
        type_into_editor(rig, "Morning pages", path="Untitled.md")
        expect(read(folder, "Untitled.md") == "", "written before the pause")
        expect(rig.wait_for(lambda: read(folder, "Untitled.md") == "Morning pages", timeout=5),
               f"after the pause the file holds {read(folder, 'Untitled.md')!r}")
        # One entry, made by the app, whose hash follows the saved text.
        untitled = lambda: [e for e in entries(folder) if e.get("relativePath") == "Untitled.md"]  # noqa: E731
        expect(rig.wait_for(lambda: len(untitled()) == 1 and untitled()[0].get("createdAtSource") == "app"
                            and untitled()[0].get("lastContentHash") == fnv1a("Morning pages")),
               f"entries {entries(folder)}")

        # A second note, so the names count on.
        keys(rig, Keys.CONTROL, "n")
        expect(rig.wait_for(lambda: read(folder, "Untitled 2.md") == ""), "no Untitled 2.md")

        # Typed, and the window closed before the pause is over: written first.
        # The new note is written before its tab opens: typed once its editor
        # shows it, not into the first note's editor, still shown meanwhile.
        type_into_editor(rig, "Last words", path="Untitled 2.md")
        rig.driver.close()
        expect(rig.wait_for(lambda: read(folder, "Untitled 2.md") == "Last words", timeout=10),
               f"closing lost the text: {read(folder, 'Untitled 2.md')!r}")
        expect(read(folder, "Untitled.md") == "Morning pages", f"the first note holds {read(folder, 'Untitled.md')!r}")
    finally:
        rig.stop()
        rig.remove()


def entries(folder):
    """The metadata entries (a write in flight leaves a temporary sibling)."""
    found = []
    for name in os.listdir(os.path.join(folder, ".tarnwick", "metadata")):
        if name.endswith(".json"):
            text = read(folder, os.path.join(".tarnwick", "metadata", name))
            if text is not None:
                found.append(json.loads(text))
    return found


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
        # Typed in one step (key by key a loaded machine can take longer than
        # the autosave pause), and the file changed at once after it.
        rig.driver.execute_script("document.execCommand('insertText', false, arguments[0])", "Mine")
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


def drag_to_folder(rig, source, folder):
    """Drags the library item `source` (a selector) onto the folder's row."""
    return rig.driver.execute_script(
        "const dt = new DataTransfer();"
        "const from = document.querySelector(arguments[0]);"
        "const to = document.querySelector(`.tw-tree-folder[data-folder='${arguments[1]}'] > .tw-tree-folder-row`);"
        "if (!from || !to) return false;"
        "from.dispatchEvent(new DragEvent('dragstart', {bubbles: true, cancelable: true, dataTransfer: dt}));"
        "to.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: dt}));"
        "to.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: dt}));"
        "return true", source, folder)


def show_folder(rig, folder):
    """Selects the folder in the tree, until the note list shows it."""
    row = f'.tw-tree-folder[data-folder="{folder}"] > .tw-tree-folder-row'
    for _ in range(5):
        click(rig, row)
        if rig.wait_for(lambda: "tw-selected" in find(rig, row)[0].get_attribute("class"), timeout=3):
            return


def case_move_rewrites_attachment_link(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {
        "Attachments/x.png": "png",
        "Trips/Rome.md": "# Rome\n\n![map](../Attachments/x.png)\n",
        "Trips/Italy/Notes.md": "Italy\n",
    })
    try:
        show_folder(rig, "Trips")
        rig.wait_for(lambda: find(rig, '.tw-tree-folder[data-folder="Trips/Italy"]'))
        rig.wait_for(lambda: find(rig, '.tw-note-item[data-path="Trips/Rome.md"]'))
        expect(drag_to_folder(rig, '.tw-note-item[data-path="Trips/Rome.md"]', "Trips/Italy"), "nothing to drag")
        moved = "Trips/Italy/Rome.md"
        expect(rig.wait_for(lambda: read(folder, moved) is not None, timeout=10), "the note was not moved")
        expect(rig.wait_for(lambda: read(folder, moved) == "# Rome\n\n![map](../../Attachments/x.png)\n"),
               f"the link was not rewritten: {read(folder, moved)!r}")
        expect(rig.wait_for(lambda: any(e.get("relativePath") == moved for e in entries(folder)) and not any(
            e.get("relativePath") == "Trips/Rome.md" for e in entries(folder))), f"entries {entries(folder)}")
    finally:
        rig.stop()
        rig.remove()


def context_item(rig, selector, item):
    def run():
        ActionChains(rig.driver).context_click(find(rig, selector)[0]).perform()
        rig.wait_for(lambda: find(rig, f'[data-menu-item="{item}"]'), timeout=5)
        find(rig, f'[data-menu-item="{item}"]')[0].click()

    settled(rig, run)


def case_trash_and_restore(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"A/Plan.md": "plan A\n", "B/Plan.md": "plan B\n", "Other.md": "x\n"})
    try:
        for place in ("A", "B"):
            show_folder(rig, place)
            rig.wait_for(lambda: find(rig, f'.tw-note-item[data-path="{place}/Plan.md"]'))
            context_item(rig, f'.tw-note-item[data-path="{place}/Plan.md"]', "trash")
            expect(rig.wait_for(lambda: find(rig, '.tw-dialog[data-question="confirm"]'), timeout=5), "no question before trashing")
            click(rig, '.tw-dialog [data-action="confirm"]')
            expect(rig.wait_for(lambda: read(folder, f"{place}/Plan.md") is None), f"{place}/Plan.md was not trashed")
            # The library shows the vault as it is now before the next click
            # (a click into a list that reflows under it lands elsewhere).
            rig.wait_for(lambda: not find(rig, f'[data-path="{place}/Plan.md"]'))
        trash = os.path.join(folder, ".tarnwick", "Trash")
        expect(rig.wait_for(lambda: sorted(n for n in os.listdir(trash) if not n.startswith(".")) == ["Plan 2.md", "Plan.md"]),
               f"trash holds {os.listdir(trash)}")
        click(rig, '[data-action="show-trash"]')
        expect(rig.wait_for(lambda: len(find(rig, ".tw-trash-item")) == 2), "the trash view does not list two items")
        originals = settled(rig, lambda: [e.get_attribute("data-original") for e in find(rig, ".tw-trash-item")])
        expect(originals == ["B/Plan.md", "A/Plan.md"], f"not newest first: {originals}")
        rig.page_screenshot("trash-view")
        for left in (1, 0):
            click(rig, '.tw-trash-item [data-action="restore"]')
            expect(rig.wait_for(lambda: len(find(rig, ".tw-trash-item")) == left, timeout=30),
                   f"the trash view does not list {left} items after a restore")
        expect(rig.wait_for(lambda: read(folder, "A/Plan.md") == "plan A\n" and read(folder, "B/Plan.md") == "plan B\n"),
               f"not both restored: {read(folder, 'A/Plan.md')!r} {read(folder, 'B/Plan.md')!r}")
        expect(rig.wait_for(lambda: not find(rig, ".tw-trash-item")), "the trash view still lists items")
        expect(not os.listdir(os.path.join(trash, ".records")), "records left behind")
    finally:
        rig.stop()
        rig.remove()


def entry_of(folder, path):
    """The metadata entry of the note at `path`, or None."""
    found = [e for e in entries(folder) if e.get("relativePath") == path]
    return found[0] if found else None


def trash_names(folder):
    trash = os.path.join(folder, ".tarnwick", "Trash")
    return sorted(n for n in os.listdir(trash) if not n.startswith(".")) if os.path.isdir(trash) else []


def case_rename_marks_and_trash_view(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {
        "Ideas.md": "ideas\n", "Old.md": "old\n", "Spare.md": "spare\n", "Notes/Seed.md": "seed\n",
        "Archive/keep.md": "keep\n"})
    try:
        # Renamed in place: the typed name, the extension kept, the note's
        # identity with it.
        rig.wait_for(lambda: entry_of(folder, "Ideas.md"))
        ideas = entry_of(folder, "Ideas.md")
        # The menu asked for without the driver's right click, which also
        # clicks: the note opens and its editor takes the keyboard.
        rig.driver.execute_script(
            "document.querySelector(arguments[0]).dispatchEvent(new MouseEvent('contextmenu',"
            " {bubbles: true, cancelable: true, button: 2}))", '.tw-note-item[data-path="Ideas.md"]')
        click(rig, '[data-menu-item="rename"]')
        field = settled(rig, lambda: find(rig, ".tw-rename-input")[0])
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("Thoughts", Keys.ENTER)
        expect(rig.wait_for(lambda: read(folder, "Thoughts.md") == "ideas\n" and read(folder, "Ideas.md") is None),
               f"not renamed on disk: {sorted(os.listdir(folder))}")
        expect(rig.wait_for(lambda: (entry_of(folder, "Thoughts.md") or {}).get("id") == ideas["id"]),
               f"the renamed note's entry: {entry_of(folder, 'Thoughts.md')}")
        rig.wait_for(lambda: find(rig, '.tw-note-item[data-path="Thoughts.md"]'))

        # Favourite and pin, from the menu: written to its entry, marked in
        # the list, the pinned note first.
        context_item(rig, '.tw-note-item[data-path="Thoughts.md"]', "favourite")
        expect(rig.wait_for(lambda: (entry_of(folder, "Thoughts.md") or {}).get("favorite") is True),
               f"not a favourite: {entry_of(folder, 'Thoughts.md')}")
        context_item(rig, '.tw-note-item[data-path="Spare.md"]', "pin")
        expect(rig.wait_for(lambda: (entry_of(folder, "Spare.md") or {}).get("pinned") is True),
               f"not pinned: {entry_of(folder, 'Spare.md')}")
        listed = lambda: [e.get_attribute("data-path") for e in find(rig, ".tw-note-item")]  # noqa: E731
        expect(rig.wait_for(lambda: settled(rig, listed)[:1] == ["Spare.md"]), f"the pinned note is not first: {listed()}")
        marks = lambda: rig.driver.execute_script(  # noqa: E731
            "return [...document.querySelectorAll('.tw-note-item')].map(i => [i.dataset.path,"
            " !!i.querySelector('.tw-mark-pinned'), !!i.querySelector('.tw-mark-favourite')])")
        expect(rig.wait_for(lambda: ["Spare.md", True, False] in marks() and ["Thoughts.md", False, True] in marks()),
               f"the marks: {marks()}")
        rig.page_screenshot("favourite-and-pin")
        context_item(rig, '.tw-note-item[data-path="Spare.md"]', "pin")
        expect(rig.wait_for(lambda: (entry_of(folder, "Spare.md") or {}).get("pinned") is not True),
               f"still pinned: {entry_of(folder, 'Spare.md')}")
        # The list re-sorts after the unpin: a right click aimed at a row
        # before it moves lands on the note that took its place.
        expect(rig.wait_for(lambda: settled(rig, listed)[:2] == ["Old.md", "Spare.md"]),
               f"the list after the unpin: {listed()}")

        # Three notes trashed; one restored to another folder, one deleted for
        # good, the rest emptied.
        for path, place in (("Old.md", ""), ("Spare.md", ""), ("Notes/Seed.md", "Notes")):
            if place:
                show_folder(rig, place)
            rig.wait_for(lambda: find(rig, f'.tw-note-item[data-path="{path}"]'))
            context_item(rig, f'.tw-note-item[data-path="{path}"]', "trash")
            click(rig, '.tw-dialog [data-action="confirm"]')
            expect(rig.wait_for(lambda: read(folder, path) is None), f"{path} was not trashed")
            rig.wait_for(lambda: not find(rig, f'[data-path="{path}"]'))
        expect(rig.wait_for(lambda: trash_names(folder) == ["Old.md", "Seed.md", "Spare.md"]),
               f"trash holds {trash_names(folder)}")
        click(rig, '[data-action="show-trash"]')
        item = lambda original: f'.tw-trash-item[data-original="{original}"]'  # noqa: E731
        rig.wait_for(lambda: len(find(rig, ".tw-trash-item")) == 3)

        click(rig, item("Notes/Seed.md") + ' [data-action="restore-to"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-dialog[data-question="pickFolder"]'), timeout=5), "no folder to pick")
        settled(rig, lambda: Select(find(rig, ".tw-folder-pick")[0]).select_by_value("Archive"))
        click(rig, '.tw-dialog [data-action="confirm"]')
        expect(rig.wait_for(lambda: read(folder, "Archive/Seed.md") == "seed\n" and read(folder, "Notes/Seed.md") is None),
               f"not restored into Archive: {os.listdir(os.path.join(folder, 'Archive'))}")
        expect(rig.wait_for(lambda: len(find(rig, ".tw-trash-item")) == 2), "the restored item is still listed")

        click(rig, item("Old.md") + ' [data-action="delete"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-dialog[data-question="confirm"]'), timeout=5), "no question before deleting")
        click(rig, '.tw-dialog [data-action="confirm"]')
        expect(rig.wait_for(lambda: trash_names(folder) == ["Spare.md"]), f"trash holds {trash_names(folder)}")
        expect(rig.wait_for(lambda: len(find(rig, ".tw-trash-item")) == 1), "the deleted item is still listed")
        expect(read(folder, "Old.md") is None, "deleting for good brought the note back")

        click(rig, '[data-action="empty-trash"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-dialog[data-question="confirm"]'), timeout=5), "no question before emptying")
        click(rig, '.tw-dialog [data-action="confirm"]')
        expect(rig.wait_for(lambda: trash_names(folder) == [] and not find(rig, ".tw-trash-item")),
               f"not emptied: {trash_names(folder)}")
        records = os.path.join(folder, ".tarnwick", "Trash", ".records")
        expect(not os.path.isdir(records) or not os.listdir(records), f"records left: {os.listdir(records)}")
        expect(read(folder, "Spare.md") is None and read(folder, "Thoughts.md") == "ideas\n",
               "emptying touched the vault's notes")
        rig.page_screenshot("trash-emptied")
    finally:
        rig.stop()
        rig.remove()


def case_three_groups(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {
        "Garden.md": "# Garden\n\nTomatoes by the wall.\n\n```python\nprint('water')\n```\n",
        "Kitchen.md": "# Kitchen\n\n- [ ] bread\n", "Log.md": "# Log\n"})
    try:
        open_from_list(rig, "Garden.md", double=True)
        rig.wait_for(lambda: editor_ready(rig))
        for expected in (2, 3):
            click(rig, '.tw-group-active [data-action="split"]')
            expect(rig.wait_for(lambda: len(find(rig, ".tw-group")) == expected), f"not {expected} groups")
        # Other notes in the second and third groups.
        click(rig, '.tw-group[data-group="1"]')
        open_from_list(rig, "Kitchen.md")
        click(rig, '.tw-group[data-group="2"] .tw-tabs')
        open_from_list(rig, "Log.md", double=True)
        rig.wait_for(lambda: all(editor_ready(rig, g) for g in range(3)))
        split = find(rig, '.tw-group-active [data-action="split"]')
        expect(split and split[0].get_attribute("aria-disabled") == "true"
               and split[0].get_attribute("title") == "Already three panes", "the split button is not marked refused")
        click(rig, '.tw-group-active [data-action="split"]')
        notice = lambda: find(rig, ".tw-workspace-notice")  # noqa: E731
        expect(rig.wait_for(lambda: notice() and "Already three panes" in notice()[0].text, timeout=5),
               "a fourth group was not refused with 'Already three panes'")
        expect(len(find(rig, ".tw-group")) == 3, "a fourth group appeared")
        preview = find(rig, '.tw-group[data-group="1"] .tw-tab[data-path="Kitchen.md"]')
        expect(preview and preview[0].get_attribute("data-preview") == "true", "a single click did not open a preview tab")
        rig.page_screenshot("three-groups")
    finally:
        rig.stop()
        rig.remove()


def reader_shows(rig, text):
    return rig.driver.execute_script(
        "const d = document.querySelector('.tw-reader-document[data-ready=\"true\"] .ProseMirror');"
        "return !!d && d.textContent.includes(arguments[0])", text)


def case_opened_from_desktop(binary, artifacts):
    handed = "# Handed over\n\nFrom the file manager.\n"
    rig, folder = open_workspace(binary, artifacts, {"Welcome.md": "# Welcome\n", "inbox/Handed.md": handed}, bus=True)
    elsewhere = os.path.join(rig.root, "elsewhere")
    os.makedirs(elsewhere)
    with open(os.path.join(elsewhere, "Ferry Times.md"), "w", encoding="utf-8") as f:
        f.write("# Ferry Times\n\nThe first boat leaves at six.\n")
    try:
        rig.wait_for(lambda: find(rig, ".tw-note-item"))
        # A note from outside the vault, named relative to the folder the
        # launch runs in: shown in the Reader, not taken into the vault.
        status = rig.hand_over("Ferry Times.md", cwd=elsewhere)
        expect(status == 0, f"the launch handing over the outside note ended with {status}")
        expect(rig.wait_for(lambda: reader_shows(rig, "The first boat leaves at six."), timeout=20),
               f"the Reader does not show the outside note: {rig.text()[:300]!r}")
        expect(find(rig, '.tw-document-area[data-area="reader"]'), "the Reader is not in front")
        expect(not find(rig, ".tw-tab"), "the outside note opened in a tab")
        expect(read(folder, "Ferry Times.md") is None, "the outside note was copied into the vault")
        rig.page_screenshot("opened-outside-note")

        # A note of the shown vault, by its whole path: a permanent tab with
        # its text in the editor, in front of the Reader, its folder listed
        # with it selected.
        status = rig.hand_over(os.path.join(folder, "inbox", "Handed.md"))
        expect(status == 0, f"the launch handing over the vault note ended with {status}")
        expect(rig.wait_for(lambda: find(rig, '.tw-tab.tw-tab-active[data-path="inbox/Handed.md"][data-preview="false"]'), timeout=20),
               f"no permanent tab for the vault note: {[t.get_attribute('data-path') for t in find(rig, '.tw-tab')]}")
        expect(rig.wait_for(lambda: editor_text(rig) == handed), f"the editor shows {editor_text(rig)!r}")
        expect(find(rig, '.tw-document-area[data-area="editor"]'), "the editor is not in front")
        expect(rig.wait_for(lambda: find(rig, '.tw-note-item.tw-selected[data-path="inbox/Handed.md"]')),
               "the note list does not show the note selected")
        expect("Handed" not in rig.driver.execute_script(
            "return [...document.querySelectorAll('.tw-reader-item')].map(e => e.textContent).join('|')"),
            "the vault note was also put in the Reader")
        rig.page_screenshot("opened-vault-note")
    finally:
        rig.stop()
        rig.remove()


CASES = {
    "new_note": case_new_note_typed_and_saved,
    "outside": case_outside_changes,
    "move": case_move_rewrites_attachment_link,
    "trash": case_trash_and_restore,
    "trash_view": case_rename_marks_and_trash_view,
    "groups": case_three_groups,
    "desktop_open": case_opened_from_desktop,
}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
