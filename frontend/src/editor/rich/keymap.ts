// The rich editor's keys: the chords of the formatting commands that the
// editor answers itself (bold, italic), lists (Enter splits an item, Tab and
// Shift+Tab nest), hard breaks, undo and redo, and ProseMirror's base keys;
// those that join or move blocks act across the editor's chunks.
import { baseKeymap, chainCommands, exitCode } from "prosemirror-commands";
import { redo, undo } from "prosemirror-history";
import { undoInputRule } from "prosemirror-inputrules";
import { keymap } from "prosemirror-keymap";
import type { Command, Plugin } from "prosemirror-state";
import { liftListItem, sinkListItem, splitListItem } from "prosemirror-schema-list";
import { goToNextCell } from "prosemirror-tables";
import { acrossChunks } from "./chunks";
import { richCommand } from "./commands";
import { nodes } from "./schema";

const hardBreak: Command = chainCommands(exitCode, (state, dispatch) => {
  dispatch?.(state.tr.replaceSelectionWith(nodes.hard_break.create()).scrollIntoView());
  return true;
});

// A new item after a task is a task too, not yet done.
const splitItem: Command = (state, dispatch) => {
  const { $from } = state.selection;
  const item = $from.depth >= 2 ? $from.node(-1) : null;
  const checked = item?.type === nodes.list_item && item.attrs.checked !== null ? false : null;
  return splitListItem(nodes.list_item, { checked, origin: null })(state, dispatch);
};

// The base key that only selects.
const SELECTING = new Set(["Mod-a"]);

export function richKeymap(): Plugin[] {
  return [
    keymap({
      "Mod-z": undo,
      "Shift-Mod-z": redo,
      "Mod-y": redo,
      Backspace: undoInputRule,
      "Mod-b": richCommand({ name: "bold" }),
      "Mod-i": richCommand({ name: "italic" }),
      "Mod-Enter": hardBreak,
      "Shift-Enter": hardBreak,
      Enter: acrossChunks(splitItem),
      Tab: chainCommands(goToNextCell(1), acrossChunks(sinkListItem(nodes.list_item))),
      "Shift-Tab": chainCommands(goToNextCell(-1), acrossChunks(liftListItem(nodes.list_item))),
    }),
    keymap(Object.fromEntries(Object.entries(baseKeymap).map(([key, command]) => [key, SELECTING.has(key) ? command : acrossChunks(command)]))),
  ];
}
