// Key presses: which command each runs, the shifted keys some keyboards
// report, the editor's own chords, and disabled commands left alone.
import { commandForKey } from "@src/commands/keyboard";
import { acceleratorOf, matches } from "@src/commands/keys";

const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
});
const all = () => true;

describe("keys", () => {
  it.each([
    [press("}", { ctrl: true, shift: true }), false, "nextTab"],
    [press("]", { ctrl: true, shift: true }), false, "nextTab"],
    [press("{", { ctrl: true, shift: true }), false, "previousTab"],
    [press("\\", { ctrl: true }), false, "splitEditor"],
    [press("|", { ctrl: true, shift: true }), false, null], // Shift is not the shortcut's
    [press("N", { ctrl: true }), false, "newNote"],
    [press("n", { meta: true }), false, "newNote"],
    [press("l", { ctrl: true, alt: true }), false, "toggleLibrary"],
    [press("p", { ctrl: true, alt: true }), false, "togglePaperMode"],
    [press("P", { ctrl: true, shift: true }), false, "commandBar"],
    [press(",", { ctrl: true }), false, "openSettings"],
    [press("%", { ctrl: true, shift: true }), false, null],
    [press("5", { ctrl: true }), false, "showBacklinks"],
    [press("4", { ctrl: true }), false, "showGraph"],
    [press("1", { ctrl: true }), false, "showEditor"],
    [press("k", { ctrl: true }), false, "focusSearch"],
    [press("o", { ctrl: true }), false, "quickSwitcher"],
    [press("F", { ctrl: true, shift: true }), false, "quickSwitcher"], // the page's second shortcut
    [press("w", { ctrl: true }), false, "closeTab"],
    [press("W", { ctrl: true, shift: true }), false, null], // Close Window, the native menu's
    [press("Enter", { ctrl: true, shift: true }), false, "renameNote"],
    [press("n"), false, null],
    [press("n", { ctrl: true, shift: true }), false, "newBoard"],
    [press("b", { ctrl: true }), false, "formatBold"],
    [press("b", { ctrl: true }), true, null], // the editor's own chord
    [press("i", { ctrl: true }), true, null],
    [press("l", { ctrl: true }), true, "formatTaskList"], // not a chord: the page runs it
    [press("f", { ctrl: true }), false, "findInNote"],
    [press("f", { ctrl: true }), true, null], // the editor's own find
    [press("Backspace", { ctrl: true }), false, "moveToTrash"],
    [press("Backspace", { ctrl: true }), true, null], // deleting a word, not the note
  ])("%o in the editor %s runs %s", (key, inEditor, id) => {
    expect(commandForKey(key, inEditor, all)).toBe(id);
  });

  it("leaves the key of a disabled command alone", () => {
    expect(commandForKey(press("}", { ctrl: true, shift: true }), false, (id) => id !== "nextTab")).toBeNull();
  });

  it("builds accelerators in the menu's syntax", () => {
    expect(acceleratorOf({ key: "]", command: true, shift: true })).toBe("CmdOrCtrl+Shift+BracketRight");
    expect(acceleratorOf({ key: "p", command: true, option: true, shift: true })).toBe("CmdOrCtrl+Alt+Shift+P");
    expect(acceleratorOf(null)).toBeNull();
    expect(matches(press("Z", { ctrl: true, shift: true }), { key: "z", command: true, shift: true })).toBe(true);
  });
});
