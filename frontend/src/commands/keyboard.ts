// The command a key press runs, if any: the first command one of whose
// shortcuts it matches. A disabled command leaves the key alone; so does an
// editor chord pressed inside the editor, and a shortcut on Backspace inside
// a text field (a word deleted with the command key must never trash the
// note).
import { COMMANDS, type CommandId, type CommandDefinition } from "./definitions";
import { type KeyPress, matches } from "./keys";

function shortcutsOf(command: CommandDefinition) {
  return [...(command.shortcut === null ? [] : [command.shortcut]), ...(command.pageShortcuts ?? [])];
}

export function commandForKey(press: KeyPress, inTextField: boolean, enabled: (id: CommandId) => boolean): CommandId | null {
  const command = COMMANDS.find((c) => shortcutsOf(c).some((shortcut) => matches(press, shortcut)));
  if (command === undefined) return null;
  if (inTextField && ((command as CommandDefinition).editorChord || command.shortcut?.key === "backspace")) return null;
  return enabled(command.id) ? command.id : null;
}

// Whether a key press is aimed at a text field or an editor.
export function inTextField(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null;
  return (
    element !== null &&
    (element.closest(".cm-editor, .ProseMirror") !== null || /^(INPUT|TEXTAREA|SELECT)$/.test(element.tagName))
  );
}
