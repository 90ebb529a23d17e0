// Running a command, from the menu, a shortcut or the command bar alike: the
// id goes first in the recent commands, a trace line "command.run" names it
// with the editor command it maps to (or "-") and whether an editor claimed
// it; a formatting command then goes to the active editor, every other
// command checks the enabled rule (a command chosen in the menu runs even
// when this window would disable it, and then shows why it does nothing) and
// performs its action.
import { trace } from "../diagnostics";
import { FORMAT_COMMANDS } from "../editor/commands";
import { type CommandTarget, ACTIONS } from "./actions";
import type { CommandId } from "./definitions";
import { type CommandContext, reasonFor } from "./enabled";
import { rememberRun } from "./recent";

export function runCommand(id: CommandId, target: CommandTarget, context: CommandContext, storage: Storage | null): void {
  rememberRun(storage, id);
  const editorCommand = FORMAT_COMMANDS[id];
  if (editorCommand !== undefined) {
    const claimed = target.workspace?.editorCommand(editorCommand) ?? false;
    trace("command.run", { id, editor: editorCommand.name, claimed });
    return;
  }
  trace("command.run", { id, editor: "-", claimed: false });
  const reason = reasonFor(id, context);
  if (reason !== null) return target.tell("error", reason);
  const action = ACTIONS[id as keyof typeof ACTIONS];
  void Promise.resolve(action(target)).catch((error: unknown) => trace("command.failed", { id, error: String(error) }));
}
