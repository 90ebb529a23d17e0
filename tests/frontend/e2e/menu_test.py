"""The application menu in the real executable, with real key events under a
window manager: the menu bar the page installs (a whole-screen screenshot
with the File menu open, and of the command bar); and two vault windows,
where File › New Note chosen in the menu and Ctrl+N each make one note in
the window the person is in, and none in the other.

usage: menu_test.py <tarnwick binary> <artifacts folder>"""

import json
import os
import sys
import time

from rig import Rig, expect, run_cases


def manifest(name, vault_id):
    return json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": name,
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": vault_id}, indent=2) + "\n"


def notes_in(folder):
    return sorted(name for name in os.listdir(folder) if name.endswith(".md"))


def active_window(rig):
    return rig.xdotool("getactivewindow").stdout.strip()


def workspace_shown(rig):
    return rig.driver.execute_script("return document.querySelector('.tw-workspace') !== null")


def open_two_windows(binary, artifacts):
    """A rig whose main window shows "Field Notes" and whose window vault-1
    shows "Garden"; (rig, field folder, garden folder, main X window,
    vault-1 X window)."""
    rig = Rig(binary, artifacts, whole_screen=True)
    field_id, field = rig.add_vault("Field Notes", {".tarnwick/vault.json": manifest("Field Notes", "11111111-2222-4333-8444-555555555555"),
                                                    "Welcome.md": "# Welcome\n"})
    garden_id, garden = rig.add_vault("Garden", {".tarnwick/vault.json": manifest("Garden", "66666666-7777-4888-9999-000000000000"),
                                                 "Roses.md": "# Roses\n"})
    driver = rig.start()
    rig.wait_for(lambda: "Field Notes" in rig.text())
    rig.set_local_storage({"tarnwick.lastVaultId": field_id, "twTrace": "1"})
    if not rig.wait_for(lambda: workspace_shown(rig)):
        raise RuntimeError("the workspace did not appear: " + rig.text())
    main_window = rig.wait_for_window("Tarnwick")
    main_handle = driver.current_window_handle
    driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.__TARNWICK__.invoke('window_open_vault', { vault: arguments[0] }).then(done, done);", garden_id)
    if not rig.wait_for(lambda: len(driver.window_handles) == 2):
        raise RuntimeError("no second window")
    driver.switch_to.window([h for h in driver.window_handles if h != main_handle][0])
    if not rig.wait_for(lambda: workspace_shown(rig) and "Garden" in rig.text()):
        raise RuntimeError("the vault window shows no workspace: " + rig.text())
    rig.wait_for(lambda: active_window(rig) not in ("", main_window))
    vault_window = active_window(rig)
    driver.switch_to.window(main_handle)
    return rig, field, garden, main_window, vault_window


def focus(rig, window):
    rig.xdotool("windowactivate", "--sync", window)
    rig.wait_for(lambda: active_window(rig) == window, timeout=5)
    time.sleep(0.5)  # the page sees the focus and installs its menu


def choose_new_note(rig, window):
    """File › New Note through the menu bar, with the keyboard: F10 opens the
    application menu, Right the File menu, Down selects its first item and
    Return chooses it."""
    rig.type_into_window(window, ("key", "F10"), ("key", "Right"), ("key", "Down"), ("key", "Return"))


def case_menu_bar_and_two_windows(binary, artifacts):
    rig, field, garden, main_window, vault_window = open_two_windows(binary, artifacts)
    try:
        expect(vault_window not in (None, "", main_window), f"vault window {vault_window!r}, main {main_window!r}")

        # The menu bar, with the File menu open.
        focus(rig, vault_window)
        rig.type_into_window(vault_window, ("key", "F10"), ("key", "Right"), ("key", "Down"))
        time.sleep(0.5)
        rig.screen_screenshot("menu-bar-file")
        rig.xdotool("key", "Escape")
        rig.xdotool("key", "Escape")

        # Ctrl+N and File › New Note in the vault window: two notes there.
        rig.type_into_window(vault_window, ("key", "ctrl+n"))
        expect(rig.wait_for(lambda: "Untitled.md" in notes_in(garden)), f"Ctrl+N: Garden holds {notes_in(garden)}")
        choose_new_note(rig, vault_window)
        expect(rig.wait_for(lambda: "Untitled 2.md" in notes_in(garden)), f"the menu: Garden holds {notes_in(garden)}")
        time.sleep(1)
        expect(notes_in(field) == ["Welcome.md"], f"the other window made notes too: {notes_in(field)}")

        # The same in the main window: one note each, none in the vault window.
        focus(rig, main_window)
        rig.type_into_window(main_window, ("key", "ctrl+n"))
        expect(rig.wait_for(lambda: "Untitled.md" in notes_in(field)), f"Ctrl+N: Field Notes holds {notes_in(field)}")
        choose_new_note(rig, main_window)
        expect(rig.wait_for(lambda: "Untitled 2.md" in notes_in(field)), f"the menu: Field Notes holds {notes_in(field)}")
        time.sleep(1)
        expect(notes_in(field) == ["Untitled 2.md", "Untitled.md", "Welcome.md"], f"Field Notes holds {notes_in(field)}")
        expect(notes_in(garden) == ["Roses.md", "Untitled 2.md", "Untitled.md"], f"Garden holds {notes_in(garden)}")
        trace = rig.trace()
        expect("menu.command id=newNote known=true" in trace, "no menu.command trace line:\n" + trace)
        expect(trace.count("command.run id=newNote") == 4, f"{trace.count('command.run id=newNote')} runs of newNote:\n{trace}")

        # The command bar, from its shortcut, with a query.
        rig.type_into_window(main_window, ("key", "ctrl+shift+p"), ("type", "new"))
        expect(rig.wait_for(lambda: rig.driver.execute_script(
            "return document.querySelector('.tw-command-bar-field')?.value === '>new'"
            " && document.querySelector('.tw-command-bar-item')?.dataset.command === 'newNote'")),
            "the command bar did not put New Note first for \">new\"")
        rig.screen_screenshot("command-bar")
        rig.xdotool("key", "Escape")

        # ">" in the quick switcher goes to the command bar, and back without it.
        shown = lambda selector: rig.driver.execute_script(  # noqa: E731
            "return document.querySelector(arguments[0]) !== null", selector)
        rig.type_into_window(main_window, ("key", "ctrl+o"), ("type", ">"))
        expect(rig.wait_for(lambda: shown(".tw-command-bar") and not shown(".tw-switcher")),
               "\">\" in the quick switcher did not open the command bar")
        rig.type_into_window(main_window, ("key", "BackSpace"))
        expect(rig.wait_for(lambda: shown(".tw-switcher") and not shown(".tw-command-bar")),
               "taking the \">\" away did not go back to the quick switcher")
        rig.xdotool("key", "Escape")
    finally:
        rig.stop()
        rig.remove()


if __name__ == "__main__":
    binary, artifacts = sys.argv[1], sys.argv[2]
    sys.exit(run_cases([case_menu_bar_and_two_windows], binary, artifacts))
