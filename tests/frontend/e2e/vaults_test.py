"""The vault picker in the real executable, on real folders: a plain folder
made a vault (its manifest byte for byte, one metadata file per note), a
vault with current metadata opened again with nothing under ".tarnwick"
rewritten, a newer vault and a folder holding vaults refused with their
sentences, and "Create Vault…" and "Open Vault Folder…" through the native
folder dialog.

usage: vaults_test.py <tarnwick binary> <artifacts folder> [folders|dialogs]"""

import json
import os
import re
import sys
import time

from rig import Rig, expect, run_cases

UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def manifest(schema, name="V"):
    return json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": name,
                       "identityMode": "managedFrontMatter", "schemaVersion": schema,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"


def hidden_files(folder):
    """Every file under the folder's ".tarnwick", with its bytes and time."""
    found = {}
    root = os.path.join(folder, ".tarnwick")
    for base, _, names in os.walk(root):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def click(rig, selector):
    rig.driver.find_element("css selector", selector).click()


def known(rig, ids):
    rig.set_local_storage({"tarnwick.knownVaultIds": json.dumps(ids)})
    rig.wait_for(lambda: len(rig.driver.find_elements("css selector", ".tw-vault-item")) == len(ids))


def open_listed(rig, vault_id):
    click(rig, f'.tw-vault-item[data-vault-id="{vault_id}"] .tw-vault-open')


def loaded(rig):
    """Whether the page shows a vault whose open has finished."""
    return rig.driver.execute_script(
        "const v = document.querySelector('.tw-vault'); return !!v && v.dataset.loaded === 'true'")


def notice(rig):
    return rig.driver.execute_script(
        "const n = document.querySelector('.tw-notice-text'); return n ? n.textContent : null")


def case_adopt_reopen_and_refusals(binary, artifacts):
    rig = Rig(binary, artifacts)
    plain_id, plain = rig.add_vault("Garden Log", {"Welcome.md": "# Hello\n", "beds/tomatoes.md": "Tomatoes\n"})
    newer_id, newer = rig.add_vault("From The Future", {"a.md": "a\n", ".tarnwick/vault.json": manifest(3)})
    parent_id, parent = rig.add_vault("Archive", {"x.md": "x\n", "Old/.tarnwick/vault.json": manifest(2, "Old"),
                                                   "Older/.tarnwick/vault.json": manifest(2, "Older")})
    try:
        rig.start()
        rig.wait_for(lambda: "No vaults yet." in rig.text())
        known(rig, [plain_id, newer_id, parent_id])
        rig.page_screenshot("picker")

        for vault_id, sentence, name in [
            (newer_id, "This vault was written by a newer version of Tarnwick.", "refusal-newer"),
            (parent_id, "This folder holds 2 Tarnwick vaults already.", "refusal-nested"),
        ]:
            open_listed(rig, vault_id)
            expect(rig.wait_for(lambda: (notice(rig) or "").startswith(sentence)),
                   f"no refusal {sentence!r}: {notice(rig)!r}")
            expect(not rig.driver.find_elements("css selector", '[data-action="adopt"]'),
                   f"{name}: offered to make it a vault")
            rig.page_screenshot(name)
        expect(not os.path.exists(os.path.join(parent, ".tarnwick")), "the folder holding vaults was changed")
        expect(sorted(hidden_files(newer)) == [".tarnwick/vault.json"], "the newer vault was changed")

        open_listed(rig, plain_id)
        expect(rig.wait_for(lambda: notice(rig) == "This folder is not a Tarnwick vault yet."),
               f"no offer for the plain folder: {notice(rig)!r}")
        rig.page_screenshot("offer-plain-folder")
        click(rig, '[data-action="adopt"]')
        expect(rig.wait_for(lambda: loaded(rig)), "the adopted vault did not open: " + rig.text())
        expect(rig.wait_for(lambda: "2 notes" in rig.text()), "note count: " + rig.text())
        rig.page_screenshot("vault-adopted")

        with open(os.path.join(plain, ".tarnwick", "vault.json"), "rb") as f:
            written = f.read()
        data = json.loads(written)
        expect(list(data) == ["createdAt", "displayName", "identityMode", "schemaVersion", "vaultID"],
               f"manifest keys {list(data)}")
        expect(written == (json.dumps(data, indent=2, ensure_ascii=False) + "\n").encode(),
               f"manifest not two-space JSON with a final line feed: {written!r}")
        expect(data["displayName"] == "Garden Log" and data["schemaVersion"] == 2
               and data["identityMode"] == "managedFrontMatter", f"manifest {data}")
        expect(UUID4.match(data["vaultID"]), f"vault id {data['vaultID']!r}")
        expect(re.match(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$", data["createdAt"]), f"time {data['createdAt']}")

        before = hidden_files(plain)
        entries = sorted(k for k in before if k.startswith(".tarnwick/metadata/"))
        expect(len(entries) == 2, f"metadata files {entries}")
        paths = sorted(json.loads(before[k][0])["relativePath"] for k in entries)
        expect(paths == ["Welcome.md", "beds/tomatoes.md"], f"metadata paths {paths}")

        # Opened again, from the picker and after a reload: nothing rewritten.
        click(rig, '[data-action="leave"]')
        rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-vault-item"))
        open_listed(rig, plain_id)
        expect(rig.wait_for(lambda: loaded(rig)), "the vault did not open again")
        # The page as it was before the reload carries the mark; the new one not.
        rig.driver.execute_script("window.__beforeReload = true; location.reload()")
        expect(rig.wait_for(lambda: rig.driver.execute_script("return !window.__beforeReload") and loaded(rig)),
               "the vault did not open after the reload")
        time.sleep(0.5)
        expect(hidden_files(plain) == before, "opening the vault again rewrote files under .tarnwick")

        # Renamed from the picker (trimmed), then one vault forgotten.
        click(rig, '[data-action="leave"]')
        rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-vault-item"))
        click(rig, f'.tw-vault-item[data-vault-id="{plain_id}"] [data-action="rename"]')
        field = rig.driver.find_element("css selector", ".tw-dialog-input")
        field.clear()
        field.send_keys("  Garden Journal ")
        click(rig, '.tw-dialog button[type="submit"]')
        name_of = f'.tw-vault-item[data-vault-id="{plain_id}"] .tw-vault-name'
        expect(rig.wait_for(lambda: rig.driver.find_element("css selector", name_of).text == "Garden Journal"),
               "the picker does not show the new name")
        with open(os.path.join(plain, ".tarnwick", "vault.json"), encoding="utf-8") as f:
            renamed = json.loads(f.read())
        expect(renamed["displayName"] == "Garden Journal" and renamed["vaultID"] == data["vaultID"],
               f"renamed manifest {renamed}")
        click(rig, f'.tw-vault-item[data-vault-id="{newer_id}"] [data-action="forget"]')
        expect(rig.wait_for(lambda: not rig.driver.find_elements(
            "css selector", f'.tw-vault-item[data-vault-id="{newer_id}"]')), "the forgotten vault is still listed")
        remembered = json.loads(rig.driver.execute_script("return localStorage.getItem('tarnwick.knownVaultIds')"))
        expect(newer_id not in remembered and plain_id in remembered, f"remembered {remembered}")
        expect(os.path.exists(os.path.join(newer, "a.md")), "forgetting touched the folder")
    finally:
        rig.stop()
        rig.remove()


def choose_folder(rig, title, folder):
    """Answers the native folder dialog named `title` with `folder`."""
    window = rig.wait_for_window(title, timeout=30)
    if not expect(window is not None, f"no dialog {title!r}"):
        return
    # Out of "Recent" (where nothing can be chosen) to the home folder, then
    # the folder typed into the location entry; Delete drops the name of a
    # sub-folder the entry offers inline, and Return chooses what was typed.
    rig.type_into_window(window, ("key", "alt+Home"), ("key", "ctrl+l"), ("type", folder + "/"),
                         ("key", "Delete"), ("key", "Return"))
    if rig.wait_for(lambda: rig.wait_for_window(title, timeout=0.2) is None, timeout=5):
        return
    # Still shown: the entry took the folder as where to look; choose it.
    rig.type_into_window(window, ("key", "Return"))
    expect(rig.wait_for(lambda: rig.wait_for_window(title, timeout=0.2) is None, timeout=10),
           f"the dialog {title!r} did not close")


def case_create_and_open_through_the_dialog(binary, artifacts):
    rig = Rig(binary, artifacts, whole_screen=True)
    places = os.path.join(rig.root, "places")
    existing = os.path.join(rig.root, "Recipes")
    os.makedirs(places)
    os.makedirs(os.path.join(existing, ".tarnwick"))
    with open(os.path.join(existing, ".tarnwick", "vault.json"), "w") as f:
        f.write(manifest(2, "Recipes"))
    with open(os.path.join(existing, "Soup.md"), "w") as f:
        f.write("# Soup\n")
    try:
        rig.start()
        rig.wait_for(lambda: "No vaults yet." in rig.text())
        click(rig, '[data-action="create-vault"]')
        field = rig.driver.find_element("css selector", ".tw-dialog-input")
        field.send_keys("  Field Notes ")
        rig.screen_screenshot("create-vault-name")
        click(rig, '.tw-dialog button[type="submit"]')
        choose_folder(rig, "Choose where to create the folder “Field Notes”", places)
        made = os.path.join(places, "Field Notes")
        expect(rig.wait_for(lambda: os.path.exists(os.path.join(made, "Welcome.md")), timeout=20),
               f"no vault made in {places}: {os.listdir(places)}")
        expect(rig.wait_for(lambda: "1 note" in rig.text()), "the new vault did not open: " + rig.text())
        rig.screen_screenshot("vault-created")
        with open(os.path.join(made, "Welcome.md"), encoding="utf-8") as f:
            expect(f.readline() == "# Welcome\n", "Welcome.md does not start with '# Welcome'")
        with open(os.path.join(made, ".tarnwick", "vault.json"), encoding="utf-8") as f:
            data = json.loads(f.read())
        expect(data["displayName"] == "Field Notes" and UUID4.match(data["vaultID"]), f"manifest {data}")

        click(rig, '[data-action="leave"]')
        rig.wait_for(lambda: rig.driver.find_elements("css selector", '[data-action="open-folder"]'))
        click(rig, '[data-action="open-folder"]')
        choose_folder(rig, "Choose a folder of Markdown files to open as a vault", existing)
        expect(rig.wait_for(lambda: "Recipes" in rig.text() and "1 note" in rig.text(), timeout=20),
               "the chosen vault did not open: " + rig.text())
        remembered = rig.driver.execute_script("return localStorage.getItem('tarnwick.knownVaultIds')")
        expect(len(json.loads(remembered or "[]")) == 2, f"remembered {remembered}")
        click(rig, '[data-action="leave"]')
        rig.wait_for(lambda: len(rig.driver.find_elements("css selector", ".tw-vault-item")) == 2)
        rig.screen_screenshot("picker-two-vaults")
    finally:
        rig.stop()
        rig.remove()


CASES = {"folders": case_adopt_reopen_and_refusals, "dialogs": case_create_and_open_through_the_dialog}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
