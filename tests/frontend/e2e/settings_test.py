"""Settings in the real executable: a theme chosen in the panel repaints the
window (screenshots before and after, and the pixels compared); en-GB chosen
in the panel shows "Favourite" after the page reloads, and the
pseudo-language every text in its look-alike letters; ja and de chosen show
the settings panel and the native menu bar in Japanese and German; settings kept in
local storage outlive a restart of the application; the vault's attachment
settings changed in the panel are written back whole, keys the page does not
know kept; "Make Tarnwick the Default" in a sandboxed XDG home, checked with
`gio mime text/markdown`.

usage: settings_test.py <tarnwick binary> <artifacts folder> [case names]"""

import json
import os
import struct
import subprocess
import sys
import time
import zlib

from rig import Rig, expect, run_cases

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.select import Select  # noqa: E402
from selenium.common.exceptions import StaleElementReferenceException  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Field Notes",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"
NOTES = {".tarnwick/vault.json": MANIFEST, "Garden.md": "# Garden\n\nTomatoes by the wall.\n"}


def find(rig, selector):
    return rig.driver.find_elements("css selector", selector)


def click(rig, selector):
    def run():
        find(rig, selector)[0].click()
        return True

    if not rig.wait_for(run, timeout=15):
        raise RuntimeError(f"nothing to click at {selector}: " + rig.text())


def start_on_vault(rig, vault_id, storage=None):
    rig.start()
    rig.wait_for(lambda: "No vaults yet." in rig.text() or find(rig, ".tw-vault"))
    rig.set_local_storage({"tarnwick.lastVaultId": vault_id, **(storage or {})})
    if not rig.wait_for(lambda: find(rig, ".tw-workspace")):
        raise RuntimeError("the workspace did not appear: " + rig.text())


def app_pid(rig):
    """The application's process: the child of the driver."""
    parent = str(rig.driver_process.pid)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if f.read().rsplit(")", 1)[1].split()[1] == parent:
                        return int(entry)
            except (OSError, IndexError):
                continue
    return None


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def restart(rig):
    """Closes the window, so the application quits as a person would have it
    (its local storage written out), and starts it again on the same folders."""
    pid = app_pid(rig)
    rig.driver.close()
    if not rig.wait_for(lambda: pid is None or not alive(pid), timeout=15):
        raise RuntimeError("closing the window left the application running")
    try:
        rig.driver.quit()
    except Exception:  # its session went with the application
        pass
    rig.driver = None
    rig.driver_process.terminate()
    rig.driver_process.wait(timeout=10)
    rig.driver_log.close()
    rig.start()
    if not rig.wait_for(lambda: find(rig, ".tw-workspace")):
        raise RuntimeError("the workspace did not appear after the restart: " + rig.text())


def open_settings(rig, tab):
    """The settings panel through its shortcut, on `tab`."""
    find(rig, ".tw-document-area")[0].click()
    ActionChains(rig.driver).key_down(Keys.CONTROL).send_keys(",").key_up(Keys.CONTROL).perform()
    if not rig.wait_for(lambda: find(rig, ".tw-settings")):
        raise RuntimeError("Ctrl+, did not open the settings panel: " + rig.text())
    click(rig, f'.tw-settings-tabs [data-tab="{tab}"]')
    rig.wait_for(lambda: find(rig, f'.tw-settings[data-tab="{tab}"]'))


def pixel(path, x, y):
    """The RGB of one pixel of an 8-bit PNG (RGB or RGBA, not interlaced)."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, kind = 8, b"", 0, 6
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if name == b"IHDR":
            width, _, depth, kind = struct.unpack(">IIBB", chunk[:10])
            if depth != 8 or kind not in (2, 6):
                raise ValueError(f"a PNG of depth {depth} and colour type {kind}")
        elif name == b"IDAT":
            idat += chunk
        pos += 12 + length
    size = 4 if kind == 6 else 3
    raw, stride = zlib.decompress(idat), width * size
    previous = bytearray(stride)
    for row in range(y + 1):
        start = row * (stride + 1)
        kind_of_filter, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up, corner = previous[i], previous[i - size] if i >= size else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 255
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 255
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
    return tuple(previous[x * size:x * size + 3])


def background_calls(rig):
    return [line for line in rig.driver_output().splitlines() if "command chrome_background from" in line]


def case_theme_repaints(binary, artifacts):
    rig = Rig(binary, artifacts)
    vault_id, _ = rig.add_vault("Field Notes", NOTES)
    try:
        start_on_vault(rig, vault_id)
        before = rig.page_screenshot("theme-daylight")
        expect(pixel(before, 700, 400) == (247, 246, 242), f"daylight paints {pixel(before, 700, 400)}")
        calls = len(background_calls(rig))
        expect(calls >= 1, "no chrome_background at start")

        open_settings(rig, "appearance")
        click(rig, '[data-theme-option="nocturne"] .tw-theme-swatch')
        expect(rig.wait_for(lambda: rig.driver.execute_script("return document.documentElement.dataset.theme") == "nocturne"),
               "the theme did not change")
        rig.page_screenshot("settings-appearance-nocturne")
        click(rig, '.tw-settings [data-action="close"]')
        rig.wait_for(lambda: not find(rig, ".tw-settings"))
        after = rig.page_screenshot("theme-nocturne")
        expect(pixel(after, 700, 400) == (18, 18, 20), f"nocturne paints {pixel(after, 700, 400)}")
        expect(rig.wait_for(lambda: len(background_calls(rig)) > calls, timeout=10), "no chrome_background after the change")
        stored = rig.driver.execute_script("return [localStorage.getItem('tarnwick.theme'), JSON.parse(localStorage.getItem('tarnwick.settings')).theme]")
        expect(stored == ["nocturne", "nocturne"], f"stored theme {stored}")

        # Paper mode: a white page for the editor inside the dark theme.
        click(rig, '.tw-note-item[data-path="Garden.md"]')
        rig.wait_for(lambda: find(rig, ".tw-note-editor[data-ready='true']"))
        ActionChains(rig.driver).key_down(Keys.CONTROL).key_down(Keys.ALT).send_keys("p").key_up(Keys.ALT).key_up(Keys.CONTROL).perform()
        expect(rig.wait_for(lambda: rig.driver.execute_script("return document.documentElement.dataset.paper") == "true"),
               "Ctrl+Alt+P did not turn paper mode on")
        page = rig.driver.execute_script("return getComputedStyle(document.querySelector('.tw-note-editor')).backgroundColor")
        expect(page == "rgb(255, 255, 255)", f"the paper page is {page}")
        rig.page_screenshot("theme-nocturne-paper")
    finally:
        rig.stop()
        rig.remove()


def case_language_after_reload(binary, artifacts):
    rig = Rig(binary, artifacts)
    vault_id, _ = rig.add_vault("Field Notes", NOTES)
    try:
        start_on_vault(rig, vault_id)
        open_settings(rig, "general")
        languages = [o.get_attribute("value") for o in find(rig, 'select[name="language"] option')]
        expect(languages == ["en-US", "en-GB", "en-AU", "zh-Hans", "ja", "es-419", "de", "my"], f"offered languages {languages}")
        Select(find(rig, 'select[name="language"]')[0]).select_by_value("en-GB")
        expect(rig.wait_for(lambda: rig.driver.execute_script("return document.documentElement.lang") == "en-GB"
                            and find(rig, ".tw-workspace")), "the page did not come back in en-GB")
        expect(not find(rig, ".tw-settings"), "the panel survived the reload")
        stored = rig.driver.execute_script("return localStorage.getItem('tarnwick.language')")
        expect(stored == "en-GB", f"stored language {stored!r}")

        def favourite_item():
            ActionChains(rig.driver).context_click(find(rig, '.tw-note-item[data-path="Garden.md"]')[0]).perform()
            return rig.wait_for(lambda: find(rig, '[data-menu-item="favourite"]'), timeout=5)

        rig.wait_for(favourite_item)
        item = find(rig, '[data-menu-item="favourite"]')
        text = item[0].text if item else rig.text()
        expect(text == "Favourite", f"the context menu says {text!r}")
        rig.page_screenshot("language-en-gb")

        # The pseudo-language shows every text through the dictionary.
        rig.set_local_storage({"twPseudo": "true"})
        expect(rig.wait_for(lambda: rig.driver.execute_script("return document.documentElement.lang") == "en-XA"
                            and find(rig, ".tw-workspace")), "the pseudo-language did not start")
        leave = find(rig, '.tw-vault-header [data-action="leave"]')
        expect(leave and leave[0].text == "⟦Ýöûŕ ṽåûļţš···⟧", f"the vaults button says {leave[0].text if leave else None!r}")
        open_settings(rig, "general")
        rig.page_screenshot("settings-pseudo-language")
    finally:
        rig.stop()
        rig.remove()


def menu_and_settings_in(language, name, title, first_tabs):
    """The case of one language chosen in the picker: after the reload the
    page, the settings panel and the native menu bar speak that language
    (whole-screen screenshots of the panel and of the open File menu)."""

    def case(binary, artifacts):
        rig = Rig(binary, artifacts, whole_screen=True)
        vault_id, _ = rig.add_vault("Field Notes", NOTES)
        try:
            start_on_vault(rig, vault_id)
            open_settings(rig, "general")
            Select(find(rig, 'select[name="language"]')[0]).select_by_value(language)
            expect(rig.wait_for(lambda: rig.driver.execute_script("return document.documentElement.lang") == language
                                and find(rig, ".tw-workspace")), f"the page did not come back in {language}")
            open_settings(rig, "general")
            shown = find(rig, "#tw-settings-title")
            tabs = [tab.text for tab in find(rig, ".tw-settings-tabs [data-tab]")]
            expect(shown and shown[0].text == title, f"the panel's title is {shown[0].text if shown else None!r}")
            expect(tabs[:3] == first_tabs, f"the tabs say {tabs}")
            rig.page_screenshot(f"settings-{language}")
            ActionChains(rig.driver).send_keys(Keys.ESCAPE).perform()
            rig.wait_for(lambda: not find(rig, ".tw-settings"), timeout=5)

            # The menu bar, with the File menu open.
            window = rig.xdotool("getactivewindow").stdout.strip()
            rig.type_into_window(window, ("key", "F10"), ("key", "Right"), ("key", "Down"))
            time.sleep(0.5)
            rig.screen_screenshot(f"menu-bar-{language}")
            rig.xdotool("key", "Escape")
            rig.xdotool("key", "Escape")
        finally:
            rig.stop()
            rig.remove()

    case.__name__ = name
    return case


case_japanese_menu_and_settings = menu_and_settings_in("ja", "case_japanese_menu_and_settings", "設定", ["一般", "外観", "添付ファイル"])
case_german_menu_and_settings = menu_and_settings_in("de", "case_german_menu_and_settings", "Einstellungen", ["Allgemein", "Erscheinungsbild", "Anhänge"])


def case_settings_outlive_a_restart(binary, artifacts):
    rig = Rig(binary, artifacts)
    vault_id, _ = rig.add_vault("Field Notes", NOTES)
    try:
        start_on_vault(rig, vault_id)
        open_settings(rig, "general")
        click(rig, '[data-setting="editorWidth"] input[value="full"]')
        click(rig, '[data-setting="confirmTrash"] input')
        click(rig, '.tw-settings-tabs [data-tab="git"]')
        click(rig, '[data-setting="gitAutofetch"] input')
        click(rig, '.tw-settings-tabs [data-tab="appearance"]')
        click(rig, '[data-theme-option="cherry"] .tw-theme-swatch')
        rig.wait_for(lambda: rig.driver.execute_script("return document.documentElement.dataset.theme") == "cherry")

        restart(rig)
        theme = rig.driver.execute_script("return document.documentElement.dataset.theme")
        expect(theme == "cherry", f"theme after the restart {theme!r}")
        open_settings(rig, "general")
        checked = rig.driver.execute_script(
            "const q = (s) => document.querySelector(s);"
            "return [q('[data-setting=\"editorWidth\"] input[value=\"full\"]').checked,"
            " q('[data-setting=\"confirmTrash\"] input').checked]")
        expect(checked == [True, False], f"general settings after the restart {checked}")
        click(rig, '.tw-settings-tabs [data-tab="git"]')
        autofetch = rig.driver.execute_script("return document.querySelector('[data-setting=\"gitAutofetch\"] input').checked")
        expect(autofetch is True, "autofetch was not kept")
        rig.page_screenshot("settings-git-after-restart")
        record = json.loads(rig.driver.execute_script("return localStorage.getItem('tarnwick.settings')"))
        expect(record.get("editorWidth") == "full" and record.get("confirmTrash") is False and record.get("gitAutofetch") is True
               and len(record) >= 30, f"stored record {record}")
        tab = rig.driver.execute_script("return localStorage.getItem('tarnwick.settingsTab')")
        expect(tab == "git", f"remembered tab {tab!r}")
    finally:
        rig.stop()
        rig.remove()


def case_attachment_settings(binary, artifacts):
    rig = Rig(binary, artifacts)
    settings_file = {"trashOption": "none", "useMarkdownLinks": True, "pluginOwned": {"keep": [1, 2]}}
    vault_id, folder = rig.add_vault("Field Notes", {**NOTES, ".tarnwick/attachments.json": json.dumps(settings_file)})
    path = os.path.join(folder, ".tarnwick", "attachments.json")
    try:
        start_on_vault(rig, vault_id)
        open_settings(rig, "attachments")
        rig.wait_for(lambda: find(rig, '[data-setting="trashOption"]'))
        shown = rig.driver.execute_script(
            "const q = (s) => document.querySelector(s);"
            "return [q('[data-setting=\"trashOption\"] input:checked').value,"
            " q('[data-setting=\"useMarkdownLinks\"] input').checked,"
            " q('[data-setting=\"attachmentFolder\"] input:checked').value]")
        expect(shown == ["none", True, "root"], f"the tab shows {shown}")

        click(rig, '[data-setting="trashOption"] input[value="local"]')
        click(rig, '[data-setting="attachmentFolder"] input[value="beside"]')
        if rig.wait_for(lambda: find(rig, 'input[name="attachmentFolderName"]')):
            field = find(rig, 'input[name="attachmentFolderName"]')[0]
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys("Media")
            click(rig, '[data-setting="promptDelete"] input')

        def written():
            with open(path, encoding="utf-8") as f:
                text = f.read()
            return text if '"./Media"' in text and '"promptDelete": false' in text else None

        expect(rig.wait_for(written, timeout=10), "the file was not written: " + open(path, encoding="utf-8").read())
        text = open(path, encoding="utf-8").read()
        expect(text.endswith("}\n") and "\n  \"" in text, f"not two-space JSON with a final line feed: {text!r}")
        stored = json.loads(text)
        expect(stored == {"trashOption": "local", "useMarkdownLinks": True, "pluginOwned": {"keep": [1, 2]},
                          "attachmentFolderPath": "./Media", "newLinkFormat": "shortest", "alwaysUpdateLinks": False,
                          "showUnsupportedFiles": False, "promptDelete": False, "deleteUnlinkedAttachments": "ask"},
               f"stored {stored}")
        rig.page_screenshot("settings-attachments")
    finally:
        rig.stop()
        rig.remove()


def gio_default(rig):
    return subprocess.run(["gio", "mime", "text/markdown"], env=rig.env, capture_output=True, text=True).stdout


def case_make_default(binary, artifacts):
    rig = Rig(binary, artifacts)
    vault_id, _ = rig.add_vault("Field Notes", NOTES)
    try:
        expect("com.tarnwick.app.desktop" not in gio_default(rig), "the sandbox starts with Tarnwick as the default")
        start_on_vault(rig, vault_id)
        open_settings(rig, "defaultApp")
        rig.wait_for(lambda: find(rig, "[data-default-app='false']"))
        before = find(rig, "[data-default-app]")[0].text
        expect(before == "No application is set to open Markdown files." or before.startswith("Markdown files open with "),
               f"before the claim: {before!r}")
        click(rig, '[data-action="makeDefault"]')
        expect(rig.wait_for(lambda: find(rig, "[data-default-app='true']"), timeout=20), "the panel never said Tarnwick is the default: " + rig.text())
        after = find(rig, "[data-default-app]")[0].text
        expect(after == "Tarnwick opens Markdown files.", f"after the claim: {after!r}")
        rig.page_screenshot("settings-default-app")
        answer = gio_default(rig)
        expect("Default application for “text/markdown”: com.tarnwick.app.desktop" in answer, f"gio mime says: {answer!r}")
    finally:
        rig.stop()
        rig.remove()


CASES = [case_theme_repaints, case_language_after_reload, case_japanese_menu_and_settings, case_german_menu_and_settings,
         case_settings_outlive_a_restart, case_attachment_settings,
         case_make_default]

if __name__ == "__main__":
    chosen = sys.argv[3:]
    sys.exit(run_cases([c for c in CASES if not chosen or c.__name__ in chosen], sys.argv[1],
                       sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.getcwd(), "settings-e2e")))
