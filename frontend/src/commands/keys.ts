// Shortcuts as the page and the native menu see them: the accelerator text
// sent with the menu ("CmdOrCtrl+Shift+BracketRight"), and whether a key
// press is a shortcut, with the shifted keys some keyboards report ("}" for
// "]") taken as their unshifted key.
import type { Shortcut } from "./definitions";

const KEY_NAMES: Readonly<Record<string, string>> = {
  enter: "Enter",
  backspace: "Backspace",
  "\\": "Backslash",
  "[": "BracketLeft",
  "]": "BracketRight",
};

export function acceleratorOf(shortcut: Shortcut | null): string | null {
  if (shortcut === null) return null;
  const parts: string[] = [];
  if (shortcut.command) parts.push("CmdOrCtrl");
  if (shortcut.option) parts.push("Alt");
  if (shortcut.shift) parts.push("Shift");
  parts.push(KEY_NAMES[shortcut.key] ?? shortcut.key.toUpperCase());
  return parts.join("+");
}

// The shortcut as the command bar shows it on this desktop.
export function shortcutLabel(shortcut: Shortcut | null): string {
  if (shortcut === null) return "";
  const parts: string[] = [];
  if (shortcut.command) parts.push("Ctrl");
  if (shortcut.option) parts.push("Alt");
  if (shortcut.shift) parts.push("Shift");
  const key = shortcut.key;
  parts.push(key === "enter" ? "Enter" : key === "backspace" ? "Backspace" : key.toUpperCase());
  return parts.join("+");
}

const SHIFTED: Readonly<Record<string, string>> = { "{": "[", "}": "]", "|": "\\", "!": "1", "@": "2", "#": "3", "$": "4", "%": "5" };

export interface KeyPress {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
}

export function matches(press: KeyPress, shortcut: Shortcut): boolean {
  if ((press.ctrlKey || press.metaKey) !== (shortcut.command ?? false)) return false;
  if (press.shiftKey !== (shortcut.shift ?? false) || press.altKey !== (shortcut.option ?? false)) return false;
  const key = press.key.toLowerCase();
  return key === shortcut.key || SHIFTED[key] === shortcut.key;
}
