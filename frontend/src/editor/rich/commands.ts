// The formatting commands on the rich editor's document. Block commands
// toggle (a second "Heading 2" makes the heading a paragraph again) and keep
// the block's origin, so the text around it keeps its bytes.
import { lift, setBlockType, toggleMark, wrapIn } from "prosemirror-commands";
import type { Attrs, Node, NodeType } from "prosemirror-model";
import type { Command, EditorState, Transaction } from "prosemirror-state";
import { liftListItem, wrapInList } from "prosemirror-schema-list";
import type { EditorCommand } from "../commands";
import { acrossChunks } from "./chunks";
import { marks, nodes } from "./schema";

const keepOrigin = (attrs: Attrs) => (old: Node) => ({ ...attrs, origin: old.attrs.origin as number | null });

function textblocks(state: EditorState): Node[] {
  const found: Node[] = [];
  const { from, to } = state.selection;
  state.doc.nodesBetween(from, to, (node) => {
    if (node.isTextblock) found.push(node);
    return !node.isTextblock;
  });
  if (found.length === 0) found.push(state.selection.$from.parent);
  return found;
}

function setBlock(type: NodeType, attrs: Attrs = {}): Command {
  return (state, dispatch) => {
    if (!setBlockType(type, attrs)(state)) return false;
    if (dispatch) {
      const tr = state.tr;
      for (const range of state.selection.ranges)
        tr.setBlockType(range.$from.pos, range.$to.pos, type, keepOrigin(attrs));
      dispatch(tr.scrollIntoView());
    }
    return true;
  };
}

function toggleBlock(type: NodeType, attrs: Attrs = {}): Command {
  return (state, dispatch) => {
    const all = textblocks(state).every(
      (node) => node.type === type && Object.entries(attrs).every(([key, value]) => node.attrs[key] === value),
    );
    return all ? setBlock(nodes.paragraph)(state, dispatch) : setBlock(type, attrs)(state, dispatch);
  };
}

// The innermost list around the selection, with its position.
function enclosingList(state: EditorState): { node: Node; pos: number } | null {
  const { $from } = state.selection;
  for (let depth = $from.depth; depth > 0; depth--) {
    const node = $from.node(depth);
    if (node.type === nodes.bullet_list || node.type === nodes.ordered_list) return { node, pos: $from.before(depth) };
  }
  return null;
}

const isTaskList = (list: Node) => {
  let tasks = true;
  list.forEach((item) => (tasks &&= item.attrs.checked !== null));
  return list.type === nodes.bullet_list && tasks;
};

// Items of the list at `pos` as tasks (false) or plain items (null).
function setItemsChecked(tr: Transaction, pos: number, checked: boolean | null): void {
  const list = tr.doc.nodeAt(pos);
  if (list === null) return;
  list.forEach((item, offset) => {
    const keep = checked === false && item.attrs.checked !== null ? item.attrs.checked : checked;
    tr.setNodeMarkup(pos + 1 + offset, undefined, { ...item.attrs, checked: keep });
  });
}

function toggleList(kind: "bullet" | "ordered" | "task"): Command {
  const type = kind === "ordered" ? nodes.ordered_list : nodes.bullet_list;
  return (state, dispatch) => {
    const around = enclosingList(state);
    if (around !== null) {
      const same = around.node.type === type && (kind === "task") === isTaskList(around.node);
      if (same) return liftListItem(nodes.list_item)(state, dispatch);
      if (dispatch) {
        const tr = state.tr.setNodeMarkup(around.pos, type, { ...around.node.attrs, marker: null, delimiter: null });
        setItemsChecked(tr, around.pos, kind === "task" ? false : null);
        dispatch(tr);
      }
      return true;
    }
    if (kind !== "task") return wrapInList(type)(state, dispatch);
    return wrapInList(type)(state, (tr) => {
      const list = enclosingList(state.apply(tr));
      if (list !== null) setItemsChecked(tr, list.pos, false);
      dispatch?.(tr);
    });
  };
}

function toggleQuote(): Command {
  return (state, dispatch) => {
    const { $from } = state.selection;
    for (let depth = $from.depth; depth > 0; depth--)
      if ($from.node(depth).type === nodes.blockquote) return lift(state, dispatch);
    return wrapIn(nodes.blockquote)(state, dispatch);
  };
}

const clearMarks: Command = (state, dispatch) => {
  const { from, to, empty } = state.selection;
  const cleared = [marks.strong, marks.em, marks.strike, marks.code];
  if (dispatch) {
    const tr = state.tr;
    if (empty) tr.setStoredMarks([]);
    else for (const mark of cleared) tr.removeMark(from, to, mark);
    dispatch(tr);
  }
  return true;
};

// A formatting command, acting across the editor's chunks.
export function richCommand(command: EditorCommand): Command {
  return acrossChunks(formatting(command));
}

function formatting(command: EditorCommand): Command {
  switch (command.name) {
    case "heading":
      return toggleBlock(nodes.heading, { level: command.level });
    case "paragraph":
      return setBlock(nodes.paragraph);
    case "bold":
      return toggleMark(marks.strong);
    case "italic":
      return toggleMark(marks.em);
    case "strike":
      return toggleMark(marks.strike);
    case "code":
      return toggleMark(marks.code);
    case "quote":
      return toggleQuote();
    case "codeBlock":
      return toggleBlock(nodes.code_block);
    case "bulletList":
      return toggleList("bullet");
    case "orderedList":
      return toggleList("ordered");
    case "taskList":
      return toggleList("task");
    case "clearMarks":
      return clearMarks;
  }
}
