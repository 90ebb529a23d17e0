"""The Reader, export, publishing and the PDF viewer in the real executable:
the application launched with an outside note that has a picture beside it
shows both in the Reader; the file changed outside is shown anew; "Import
into Vault" makes the note; "Export Note as HTML…" through the save dialog
writes the renderer's page byte for byte; "Publish a Website…" into a folder
writes exactly the golden site; a PDF attachment shows its first page.
Screenshots of the Reader, the publishing dialog and the PDF viewer.

usage: reader_test.py <tarnwick binary> <artifacts folder> [case names]"""

import base64
import calendar
import os
import sys
import time

from rig import Rig, expect, run_cases
from pdf_file import pdf_bytes
from workspace_test import MANIFEST, click, find, open_from_list, read

from selenium.webdriver.common.keys import Keys  # noqa: E402

HERE = os.path.dirname(__file__)
GOLDEN = os.path.join(HERE, "..", "export", "golden")
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")
OUTSIDE_NOTE = "# Ferry Times\n\nThe first boat leaves at *six*.\n\n![the quay](quay.png)\n"


def golden(name):
    with open(os.path.join(GOLDEN, name), encoding="utf-8") as f:
        return f.read()


def vault_rig(binary, artifacts, notes, args=(), whole_screen=False):
    """A rig with one vault of `notes`, shown at start in the rich editor."""
    rig = Rig(binary, artifacts, whole_screen=whole_screen, args=args)
    vault_id, folder = rig.add_vault("Field Notes", {".tarnwick/vault.json": MANIFEST, **notes})
    rig.start()
    rig.wait_for(lambda: find(rig, ".tw-start, .tw-vault, .tw-reader-window"))
    rig.set_local_storage({"tarnwick.lastVaultId": vault_id, "tarnwick.settings": '{"editorStyle": "normal"}'})
    if not rig.wait_for(lambda: find(rig, ".tw-workspace")):
        raise RuntimeError("the workspace did not appear: " + rig.text())
    return rig, folder


def shown_in_reader(rig, text):
    return rig.driver.execute_script(
        "const d = document.querySelector('.tw-reader-document[data-ready=\"true\"] .ProseMirror');"
        "return !!d && d.textContent.includes(arguments[0])", text)


def case_reader(binary, artifacts):
    outside = os.path.join(artifacts, "outside")
    os.makedirs(outside, exist_ok=True)
    note = os.path.join(outside, "Ferry Times.md")
    with open(note, "w", encoding="utf-8") as f:
        f.write(OUTSIDE_NOTE)
    with open(os.path.join(outside, "quay.png"), "wb") as f:
        f.write(PNG)
    rig, folder = vault_rig(binary, artifacts, {"Welcome.md": "# Welcome\n"}, args=[note])
    try:
        # The file handed over at launch is remembered, so after the reload it
        # is in the Reader; the Reader shows it and the picture beside it.
        click(rig, '.tw-segment[data-area="reader"]')
        expect(rig.wait_for(lambda: shown_in_reader(rig, "The first boat leaves at six."), timeout=30),
               f"the Reader does not show the note: {rig.text()!r}")
        expect(rig.wait_for(lambda: find(rig, ".tw-reader-document .tw-picture[data-state='shown'] img"), timeout=20),
               "the picture beside the note is not shown")
        expect(find(rig, ".tw-reader-document .ProseMirror[contenteditable='false']"), "the Reader's text can be edited")
        rig.page_screenshot("reader")

        # Changed outside, with a newer time: the Reader shows the new text on
        # the window's focus.
        with open(note, "w", encoding="utf-8") as f:
            f.write(OUTSIDE_NOTE.replace("six", "seven"))
        later = time.time() + 5
        os.utime(note, (later, later))
        rig.driver.execute_script("window.dispatchEvent(new FocusEvent('focus'))")
        expect(rig.wait_for(lambda: shown_in_reader(rig, "leaves at seven."), timeout=15), "the changed file was not shown anew")

        # Import into Vault: a note of the vault with the file's text, opened.
        click(rig, '.tw-reader-bar [data-action="import"]')
        expect(rig.wait_for(lambda: read(folder, "Ferry Times.md") == OUTSIDE_NOTE.replace("six", "seven"), timeout=15),
               f"the imported note holds {read(folder, 'Ferry Times.md')!r}")
        expect(rig.wait_for(lambda: not find(rig, ".tw-reader-item"), timeout=10), "the imported file stayed in the Reader")
        with open(note, encoding="utf-8") as f:
            expect(f.read() == OUTSIDE_NOTE.replace("six", "seven"), "the outside file was written")
    finally:
        rig.stop()
        rig.remove()


def new_window(rig, before, timeout=30.0):
    """The X window that became visible since `before` (a set of ids)."""
    found = []

    def look():
        result = rig.xdotool("search", "--onlyvisible", "--name", ".*")
        found[:] = [w for w in result.stdout.split() if w not in before]
        return bool(found)

    return found[-1] if rig.wait_for(look, timeout) else None


def windows(rig):
    return set(rig.xdotool("search", "--onlyvisible", "--name", ".*").stdout.split())


def answer_chooser(rig, before, path, save=False):
    """Types `path` into the native file chooser that appeared since `before`:
    into a save dialog's name field (all of it selected first), or a folder
    chooser's location field. A busy machine may draw the chooser late, so
    the keys are typed again while it stays open."""
    window = new_window(rig, before)
    if not expect(window is not None, "no file chooser appeared"):
        return False
    gone = lambda: window not in windows(rig)  # noqa: E731
    for attempt in range(3):
        time.sleep(1.0 + attempt)
        rig.xdotool("windowfocus", "--sync", window)
        if save:
            rig.xdotool("key", "End", "shift+Home")
            time.sleep(0.3)
            rig.xdotool("type", "--delay", "5", path)
        else:
            # "/" opens the chooser's location field, starting the path
            rig.xdotool("key", "Escape") if attempt > 0 else None
            rig.xdotool("key", "slash")
            time.sleep(0.5)
            rig.xdotool("key", "ctrl+a")
            rig.xdotool("type", "--delay", "5", path + "/")
        time.sleep(0.3)
        rig.xdotool("key", "Return")
        if rig.wait_for(gone, timeout=5):
            return True
        # A folder chooser went into the folder: choose it with its button.
        for key in ("alt+s", "alt+o"):
            rig.xdotool("key", key)
            if rig.wait_for(gone, timeout=3):
                return True
    rig.screen_screenshot("chooser-left-open")
    return expect(False, "the file chooser did not close")


def case_export_page(binary, artifacts):
    rig, folder = vault_rig(binary, artifacts, {"Harbour Walk.md": golden("export-note.md")}, whole_screen=True)
    try:
        open_from_list(rig, "Harbour Walk.md", double=True)
        rig.wait_for(lambda: find(rig, ".tw-rich-editor[data-ready='true']"))
        before = windows(rig)
        target = os.path.join(artifacts, "exported", "Harbour Walk.html")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        rig.driver.execute_script(
            "const item = document.querySelector('.tw-note-item[data-path=\"Harbour Walk.md\"]');"
            "item.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, clientX: 60, clientY: 200}));")
        click(rig, '.tw-context-menu [data-menu-item="exportNote"]')
        if answer_chooser(rig, before, target, save=True):
            expect(rig.wait_for(lambda: os.path.exists(target), timeout=10), "no exported page")
            if os.path.exists(target):
                with open(target, encoding="utf-8") as f:
                    expect(f.read() == golden("export-page.html"), "the exported page differs from the renderer's")
    finally:
        rig.stop()
        rig.remove()


SITE_NOTES = {
    # the golden site's notes, with their modification times
    "Café Crawl.md": ("---\ndescription: Where to drink coffee & why\ntags: [coffee]\n---\n# Café Crawl\n\nStart at [[Market Day]], "
                      "then [[market-day#Stalls|the stalls]].\n\n![map](map.png)\n\n- [x] espresso\n- [ ] flat white\n",
                      (2024, 5, 2, 9, 30)),
    "Market Day.md": ("# Market Day\n\nFresh *bread*, `$3` a loaf.\n\n| stall | opens |\n| --- | --- |\n| bakery | 7:00 |\n\n"
                      "```sh\n  echo \"<hi>\"\n```\n", (2024, 5, 2, 9, 30)),
    "Notes.md": ("Plain text, [[Nowhere]] linked, see [up](https://example.org/a?b=1&c=2).\n", (2023, 12, 31, 23, 59)),
    "Secret plan.md": ("---\nstatus: draft\n---\nNot yet.\n", (2024, 1, 1, 0, 0)),
}


def case_publish_site(binary, artifacts):
    rig = Rig(binary, artifacts, whole_screen=True)
    vault_id, folder = rig.add_vault("Field Notes", {".tarnwick/vault.json": MANIFEST,
                                                    **{name: text for name, (text, _) in SITE_NOTES.items()}})
    for name, (_, when) in SITE_NOTES.items():
        stamp = calendar.timegm((*when, 0, 0, 0, 0))
        os.utime(os.path.join(folder, name), (stamp, stamp))
    try:
        rig.start()
        rig.wait_for(lambda: find(rig, ".tw-start, .tw-vault"))
        rig.set_local_storage({"tarnwick.lastVaultId": vault_id})
        rig.wait_for(lambda: find(rig, ".tw-workspace"))
        click(rig, '[data-action="publish"]')
        rig.wait_for(lambda: find(rig, ".tw-publish"))
        title = find(rig, '.tw-publish input[name="title"]')[0]
        expect(title.get_attribute("value") == "Field Notes", "the site title does not start as the vault's name")
        listed = [e.text for e in find(rig, ".tw-publish-note")]
        expect(listed == ["Café Crawl", "Market Day", "Notes"], f"the dialog lists {listed}")
        url = find(rig, '.tw-publish input[name="url"]')[0]
        url.send_keys("notes.example.org")
        expect(rig.wait_for(lambda: find(rig, ".tw-publish-error")), "a URL without a scheme was taken")
        expect(find(rig, '[data-action="choose-folder"]')[0].get_attribute("disabled") is not None, "publishing is enabled with a bad URL")
        url.clear()
        url.send_keys("https://notes.example.org/")
        title.clear()
        title.send_keys(" Coffee & Bread ")
        find(rig, '.tw-publish textarea[name="description"]')[0].send_keys('A "small" site')
        click(rig, '.tw-publish input[name="drafts"]')
        expect(rig.wait_for(lambda: [b.text.lower() for b in find(rig, ".tw-publish-list .tw-badge")] == ["draft"]),
               "a draft is not marked when drafts are included")
        rig.page_screenshot("publish-dialog")
        click(rig, '.tw-publish input[name="drafts"]')
        site = os.path.join(artifacts, "site")
        os.makedirs(site, exist_ok=True)
        before = windows(rig)
        click(rig, '[data-action="choose-folder"]')
        if answer_chooser(rig, before, site):
            expect(rig.wait_for(lambda: find(rig, ".tw-publish-done"), timeout=15), f"the site was not reported written: {rig.text()!r}")
            written = sorted(os.path.relpath(os.path.join(d, f), site) for d, _, fs in os.walk(site) for f in fs)
            wanted = sorted(os.path.relpath(os.path.join(d, f), os.path.join(GOLDEN, "site"))
                            for d, _, fs in os.walk(os.path.join(GOLDEN, "site")) for f in fs)
            expect(written == wanted, f"the site holds {written}")
            for path in wanted:
                if path in written:
                    expect(read(site, path) == read(os.path.join(GOLDEN, "site"), path), f"{path} differs from the golden file")
            expect("references local attachments" in rig.text(), "the warning is not shown")
            rig.page_screenshot("publish-done")
    finally:
        rig.stop()
        rig.remove()


def case_pdf_first_page(binary, artifacts):
    rig, folder = vault_rig(binary, artifacts, {"Welcome.md": "# Welcome\n"})
    try:
        with open(os.path.join(folder, "Guide.pdf"), "wb") as f:
            f.write(pdf_bytes(12))
        rig.driver.execute_script("location.reload()")
        rig.wait_for(lambda: find(rig, '.tw-tree-file[data-path="Guide.pdf"]'), timeout=30)
        click(rig, '.tw-tree-file[data-path="Guide.pdf"]')
        expect(rig.wait_for(lambda: find(rig, '.tw-pdf-page[data-page="1"][data-drawn="true"] canvas'), timeout=60),
               f"the PDF's first page was not drawn: {rig.text()!r}")
        inked = rig.driver.execute_script(
            "const c = document.querySelector('.tw-pdf-page[data-page=\"1\"] canvas');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let dark = 0; for (let i = 0; i < d.length; i += 4) if (d[i] < 100) dark++; return dark")
        expect(inked > 200, f"the first page looks blank ({inked} dark pixels)")
        text = rig.driver.execute_script("return document.querySelector('.tw-pdf-page[data-page=\"1\"] .textLayer').textContent")
        expect("Page 1" in text, f"the first page's text layer holds {text!r}")
        expect("12" in rig.text(), "the page count is not shown")
        box = find(rig, '.tw-viewer-find input')[0]
        box.send_keys("Chapter 7", Keys.ENTER)
        expect(rig.wait_for(lambda: find(rig, '.tw-viewer-matches[data-matches="1"]'), timeout=20), "find did not count one match")
        expect(rig.wait_for(lambda: find(rig, '.tw-pdf-page[data-page="7"] .tw-pdf-match'), timeout=20), "the match is not marked")
        expect("pdfjs" in rig.driver.execute_script("return document.documentElement.dataset.twLoaded || ''"), "pdf.js is not recorded")
        rig.page_screenshot("pdf-viewer")
    finally:
        rig.stop()
        rig.remove()


CASES = {"reader": case_reader, "export": case_export_page, "publish": case_publish_site, "pdf": case_pdf_first_page}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
