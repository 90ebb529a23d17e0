"""The rich editor in the real executable, on real vaults: a heading, Ctrl+B
and a Ctrl+L checklist typed into a new note give the exact bytes on disk;
one paragraph of a committed note edited changes one line for `git diff`; a
pasted picture lands in the attachment folder with its link; math and a
diagram render (screenshot), and their chunks load only when a note needs
them; the editor's own chunk loads as the workspace starts when the rich
editor is the default, and not otherwise; a board note worked as a board, and an emoji picked by name; typing
into a long note, before and after its rest is read, saved as typed.

usage: rich_editor_test.py <tarnwick binary> <artifacts folder> [case names]"""

import base64
import os
import sys
import time

from rig import expect, run_cases
from workspace_test import click, find, keys, open_from_list, open_workspace, read, settled, type_into_editor

from selenium.webdriver.common.keys import Keys  # noqa: E402

RICH = {"tarnwick.settings": '{"editorStyle": "normal"}'}
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")


def rich_ready(rig):
    return rig.driver.execute_script(
        "const e = document.querySelector('.tw-group-active .tw-rich-editor');"
        "return !!e && e.dataset.ready === 'true' && !!e.querySelector('.ProseMirror')")


def open_rich(rig, path):
    open_from_list(rig, path, double=True)
    if not rig.wait_for(lambda: rich_ready(rig)):
        raise RuntimeError("the rich editor did not open " + path)


def type_keys(rig, *parts):
    """Types into the focused editor, key by key as a person does."""
    for part in parts:
        if isinstance(part, tuple):
            keys(rig, *part)
        else:
            rig.driver.switch_to.active_element.send_keys(part)


def loaded(rig):
    return rig.driver.execute_script("return document.documentElement.dataset.twLoaded || ''").split()


def case_typed_note_bytes(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Draft.md": ""}, RICH)
    try:
        open_rich(rig, "Draft.md")
        click(rig, ".ProseMirror")
        type_keys(rig, "# Groceries", Keys.ENTER, "Buy ", (Keys.CONTROL, "b"), "milk", (Keys.CONTROL, "b"), " today",
                  Keys.ENTER, (Keys.CONTROL, "l"), "eggs")
        wanted = "# Groceries\n\nBuy **milk** today\n\n- [ ] eggs\n"
        expect(rig.wait_for(lambda: read(folder, "Draft.md") == wanted, timeout=10),
               f"the note on disk holds {read(folder, 'Draft.md')!r}")
        expect(find(rig, ".ProseMirror h1") and find(rig, ".ProseMirror strong") and find(rig, ".ProseMirror .tw-task-box"),
               "the heading, bold text or checklist is not shown as such")
        # A click on the box ticks the task, and only its line changes.
        click(rig, ".tw-task-box")
        expect(rig.wait_for(lambda: read(folder, "Draft.md") == wanted.replace("[ ]", "[x]"), timeout=10),
               f"the tick did not reach the disk: {read(folder, 'Draft.md')!r}")
        rig.page_screenshot("typed-note")
    finally:
        rig.stop()
        rig.remove()


JOURNAL = ("# Journal\n\nFirst paragraph, left alone.\n\nSecond paragraph, to be edited.\n\n"
           "* a list in the note's own *style*\n* second item\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\nLast words\n")


def case_git_diff_one_line(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Journal.md": JOURNAL}, RICH)
    try:
        rig.git(folder, "init", "-q")
        rig.git(folder, "add", "Journal.md")
        rig.git(folder, "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-qm", "journal")
        open_rich(rig, "Journal.md")
        # The cursor at the end of the second paragraph, then typing.
        settled(rig, lambda: rig.driver.execute_script(
            "const p = [...document.querySelectorAll('.ProseMirror > .tw-chunk > p')].find(p => p.textContent.startsWith('Second'));"
            "p.scrollIntoView(); const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);"
            "const s = getSelection(); s.removeAllRanges(); s.addRange(r); document.querySelector('.ProseMirror').focus();"))
        type_keys(rig, " Now edited")
        wanted = JOURNAL.replace("to be edited.", "to be edited. Now edited")
        expect(rig.wait_for(lambda: read(folder, "Journal.md") == wanted, timeout=10),
               f"the note on disk holds {read(folder, 'Journal.md')!r}")
        numstat = rig.git(folder, "diff", "--numstat")
        expect(numstat == "1\t1\tJournal.md\n", f"git diff --numstat says {numstat!r}")
    finally:
        rig.stop()
        rig.remove()


def case_pasted_picture(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Trip.md": "Photos:\n"}, RICH)
    try:
        open_rich(rig, "Trip.md")
        click(rig, ".ProseMirror p")
        keys(rig, Keys.CONTROL, Keys.END)
        rig.driver.execute_script(
            "const bytes = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));"
            "const data = new DataTransfer(); data.items.add(new File([bytes], 'image.png', {type: 'image/png'}));"
            "const event = new Event('paste', {bubbles: true, cancelable: true});"
            "Object.defineProperty(event, 'clipboardData', {value: data});"
            "document.querySelector('.ProseMirror').dispatchEvent(event);", base64.b64encode(PNG).decode())
        pictures = lambda: [n for n in os.listdir(folder) if n.startswith("Pasted image ") and n.endswith(".png")]  # noqa: E731
        expect(rig.wait_for(lambda: len(pictures()) == 1, timeout=10), f"no pasted picture in {os.listdir(folder)}")
        if pictures():
            name = pictures()[0]
            with open(os.path.join(folder, name), "rb") as f:
                expect(f.read() == PNG, "the picture's bytes differ")
            expect(rig.wait_for(lambda: read(folder, "Trip.md") == f"Photos:![[{name}]]\n", timeout=10),
                   f"the note holds {read(folder, 'Trip.md')!r}")
            expect(rig.wait_for(lambda: find(rig, ".tw-picture[data-state='shown'] img")), "the picture is not shown")
    finally:
        rig.stop()
        rig.remove()


MATH = ("# Orbits\n\nKepler: $T^2 \\propto a^3$ for every planet.\n\n$$\n"
        "\\int_0^{2\\pi} \\frac{d\\theta}{1 + e\\cos\\theta} = \\frac{2\\pi}{\\sqrt{1-e^2}}\n$$\n\n"
        "```mermaid\ngraph LR\n  Sun --> Earth\n  Earth --> Moon\n```\n")


def case_math_and_diagram(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Plain.md": "Nothing heavy here.\n", "Orbits.md": MATH}, RICH)
    try:
        open_rich(rig, "Plain.md")
        time.sleep(1.0)
        expect(not {"katex", "mermaid"} & set(loaded(rig)), f"a plain note loaded {loaded(rig)}")
        open_rich(rig, "Orbits.md")
        expect(rig.wait_for(lambda: len(find(rig, ".tw-math-display .katex-display, .tw-math-display .katex")) >= 1, timeout=20),
               "the math block was not typeset")
        expect(rig.wait_for(lambda: find(rig, ".tw-math-inline .katex"), timeout=20), "the inline math was not typeset")
        expect(rig.wait_for(lambda: find(rig, ".tw-diagram svg"), timeout=30), "the diagram was not drawn")
        expect({"katex", "mermaid"} <= set(loaded(rig)), f"loaded: {loaded(rig)}")
        texts = rig.driver.execute_script("return [...document.querySelectorAll('.tw-diagram svg text, .tw-diagram svg tspan')].map(t => t.textContent).join(' ')")
        expect("Earth" in texts and "Moon" in texts, f"the diagram's labels: {texts!r}")
        time.sleep(0.5)
        rig.page_screenshot("math-and-diagram")
        expect(read(folder, "Orbits.md") == MATH, "opening the note changed it")
    finally:
        rig.stop()
        rig.remove()


def case_editor_chunk_asked_early(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, {"Plain.md": "Nothing heavy here.\n"}, RICH)
    try:
        expect(rig.wait_for(lambda: "richEditor" in loaded(rig), timeout=20),
               f"the rich editor's chunk did not load as the workspace started: {loaded(rig)}")
        expect(not find(rig, ".tw-note-editor"), "a note was opened")
    finally:
        rig.stop()
        rig.remove()
    # With the source editor the default, a note opened and typed in.
    rig, folder = open_workspace(binary, artifacts, {"Plain.md": "Nothing heavy here.\n"})
    try:
        open_from_list(rig, "Plain.md", double=True)
        type_into_editor(rig, "Only ", path="Plain.md")
        expect(rig.wait_for(lambda: "Only " in (read(folder, "Plain.md") or ""), timeout=10),
               f"the note holds {read(folder, 'Plain.md')!r}")
        expect("richEditor" not in loaded(rig), f"the source editor loaded {loaded(rig)}")
    finally:
        rig.stop()
        rig.remove()


BOARD = "---\nboard: true\n---\n\n## To do\n\n- bake *bread*\n- sweep\n\n## Doing\n\n## Done\n"


def drag_card(rig, card, column):
    """Drags the card with text `card` onto the column named `column`."""
    return rig.driver.execute_script(
        "const dt = new DataTransfer();"
        "const from = document.querySelector(`.tw-board-card[data-card='${arguments[0]}']`);"
        "const to = document.querySelector(`.tw-board-column[data-column='${arguments[1]}']`);"
        "if (!from || !to) return false;"
        "from.dispatchEvent(new DragEvent('dragstart', {bubbles: true, cancelable: true, dataTransfer: dt}));"
        "to.dispatchEvent(new DragEvent('dragover', {bubbles: true, cancelable: true, dataTransfer: dt}));"
        "to.dispatchEvent(new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: dt}));"
        "return true", card, column)


def case_board_and_emoji(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, {"Chores.md": BOARD, "Mood.md": "Today:\n"}, RICH)
    try:
        open_from_list(rig, "Chores.md", double=True)
        expect(rig.wait_for(lambda: len(find(rig, ".tw-board-column[data-column]")) == 3, timeout=20),
               "the board note is not shown as three columns")
        expect(drag_card(rig, "bake bread", "Done"), "nothing to drag")
        moved = BOARD.replace("- bake *bread*\n- sweep", "- sweep").replace("## Done\n", "## Done\n\n- bake *bread*\n")
        expect(rig.wait_for(lambda: read(folder, "Chores.md") == moved, timeout=10),
               f"the board on disk holds {read(folder, 'Chores.md')!r}")
        rig.page_screenshot("board")

        # An emoji picked by name lands in the note and heads the recent ones.
        open_rich(rig, "Mood.md")
        click(rig, ".ProseMirror p")
        keys(rig, Keys.CONTROL, Keys.END)
        click(rig, '[data-action="emoji"]')
        rig.wait_for(lambda: find(rig, ".tw-emoji-search"))
        find(rig, ".tw-emoji-search")[0].send_keys("sun with face")
        rig.wait_for(lambda: find(rig, '.tw-emoji[aria-label="sun with face"]'))
        rig.page_screenshot("emoji-picker")
        click(rig, '.tw-emoji[aria-label="sun with face"]')
        expect(rig.wait_for(lambda: read(folder, "Mood.md") == "Today:\U0001f31e\n", timeout=10),
               f"the note holds {read(folder, 'Mood.md')!r}")
        recent = rig.driver.execute_script("return localStorage.getItem('tarnwick.recentEmoji')")
        expect(recent == '["\U0001f31e"]', f"recent emoji: {recent!r}")
    finally:
        rig.stop()
        rig.remove()


def long_note(sections=300):
    """About 5,000 lines, long enough to open with its beginning first."""
    return "".join(f"## Part {n}\n\nThe river runs past the *stone* of part {n}.\n\n- first item {n}\n- [ ] a task\n\n"
                   "```python\nprint({n})\n```\n\n> A quoted line.\n\n".replace("{n}", str(n)) for n in range(sections))


def put_cursor_after(rig, text):
    """The cursor at the end of the first paragraph starting with `text`."""
    settled(rig, lambda: rig.driver.execute_script(
        "const p = [...document.querySelectorAll('.ProseMirror p')].find(p => p.textContent.startsWith(arguments[0]));"
        "p.scrollIntoView(); const r = document.createRange(); r.selectNodeContents(p); r.collapse(false);"
        "const s = getSelection(); s.removeAllRanges(); s.addRange(r); document.querySelector('.ProseMirror').focus();", text))


def case_typing_in_long_note(binary, artifacts):
    note = long_note()
    rig, folder = open_workspace(binary, artifacts, {"Long.md": note}, {**RICH, "twTrace": "1"})
    try:
        open_rich(rig, "Long.md")
        # Each typed character counted once it has gone past the editor:
        # whether the editor put it in itself.
        rig.driver.execute_script(
            "window.twTyped = {taken: 0, left: 0};"
            "window.addEventListener('beforeinput', (e) => {"
            "  if (e.inputType === 'insertText') window.twTyped[e.defaultPrevented ? 'taken' : 'left'] += 1; });")
        # Typed at the start, perhaps while the rest is still being read,
        # then far down once it is all in: a plain run, a bold one by its
        # delimiters and a word after Ctrl+B.
        put_cursor_after(rig, "The river runs past the stone of part 0.")
        type_keys(rig, " Now **wet** and ", (Keys.CONTROL, "b"), "cold", (Keys.CONTROL, "b"), ".")
        expect(rig.wait_for(lambda: not find(rig, ".tw-note-rest"), timeout=60), "the rest of the note was not read")
        put_cursor_after(rig, "The river runs past the stone of part 250.")
        type_keys(rig, " Still here.")
        wanted = (note.replace("stone* of part 0.", "stone* of part 0. Now **wet** and **cold**.")
                  .replace("stone* of part 250.", "stone* of part 250. Still here."))
        expect(rig.wait_for(lambda: read(folder, "Long.md") == wanted, timeout=15),
               "the note on disk differs from the typing: " + first_difference(read(folder, "Long.md"), wanted))
        typed = rig.driver.execute_script("return window.twTyped")
        expect(typed["left"] == 0 and typed["taken"] > 20, f"typed characters the editor put in itself, and left: {typed}")
        # The rest was read by the worker, not on the page's thread.
        expect(rig.wait_for(lambda: "rich.rest.in" in rig.trace(), timeout=10), "no trace of the rest put in")
        expect("rich.reader" not in rig.trace(), "the note reader's worker failed: "
               + " ".join(line for line in rig.trace().splitlines() if "rich.reader" in line))
    finally:
        rig.stop()
        rig.remove()


def first_difference(got, wanted):
    if got is None:
        return "no note"
    at = next((i for i, (a, b) in enumerate(zip(got, wanted)) if a != b), min(len(got), len(wanted)))
    return f"at {at}: {got[max(0, at - 40):at + 40]!r} against {wanted[max(0, at - 40):at + 40]!r}"


CASES = {
    "typed": case_typed_note_bytes,
    "git": case_git_diff_one_line,
    "paste": case_pasted_picture,
    "math": case_math_and_diagram,
    "chunk": case_editor_chunk_asked_early,
    "board": case_board_and_emoji,
    "long": case_typing_in_long_note,
}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
