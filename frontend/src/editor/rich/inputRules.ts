// What typing Markdown's own prefixes and delimiters does in the rich
// editor: "# " a heading, "> " a quote, "- " or "1. " a list, "[ ] " a task,
// "```" a code block, "$$" a math block, "---" a rule; "**bold**", "*italic*",
// "`code`" and "~~strike~~" become marks as the closing delimiter is typed.
import { InputRule, inputRules, textblockTypeInputRule, wrappingInputRule } from "prosemirror-inputrules";
import type { MarkType } from "prosemirror-model";
import type { Plugin } from "prosemirror-state";
import { findWrapping } from "prosemirror-transform";
import { ruleAcrossChunks, topLevelDepth } from "./chunks";
import { marks, nodes } from "./schema";

// The match may begin with the character before the opening delimiter (the
// one that tells "**" from "*"); it stays, only the delimiters go.
function markRule(pattern: RegExp, type: MarkType): InputRule {
  return new InputRule(pattern, (state, match, start, end) => {
    const [whole, inner] = match;
    const at = start + whole.indexOf(inner);
    const delimiter = whole.length - whole.indexOf(inner) - inner.length;
    const open = at - delimiter;
    if (inner.trim() === "" || state.doc.rangeHasMark(open, end, marks.code)) return null;
    const tr = state.tr.delete(at + inner.length, end).delete(open, at);
    tr.addMark(open, open + inner.length, type.create()).removeStoredMark(type);
    return tr;
  });
}

// A top-level paragraph holding nothing but the rule's characters.
const ruleText = new InputRule(/^(?:---|\*\*\*|___)$/, (state, _match, start, end) => {
  const $start = state.doc.resolve(start);
  if ($start.parent.type !== nodes.paragraph || $start.depth !== topLevelDepth($start)) return null;
  if (state.doc.resolve(end).parentOffset !== $start.parent.content.size) return null;
  return state.tr.replaceWith($start.before(), $start.after(), [nodes.horizontal_rule.create(), nodes.paragraph.create()]);
});

// "- [ ] " at a line's start: a task list.
const taskRule = new InputRule(/^\s*[-+*]\s\[([ xX])\]\s$/, (state, match, start, end) => {
  const tr = state.tr.delete(start, end);
  const range = tr.doc.resolve(start).blockRange();
  const wrapping = range && findWrapping(range, nodes.bullet_list);
  if (!range || !wrapping) return null;
  tr.wrap(range, wrapping);
  const $item = tr.doc.resolve(tr.mapping.map(start));
  for (let depth = $item.depth; depth > 0; depth--)
    if ($item.node(depth).type === nodes.list_item) {
      tr.setNodeMarkup($item.before(depth), undefined, { ...$item.node(depth).attrs, checked: match[1] !== " " });
      break;
    }
  return tr;
});

export function markdownInputRules(): Plugin {
  return inputRules({
    rules: [
      textblockTypeInputRule(/^(#{1,6})\s$/, nodes.heading, (match) => ({ level: match[1].length })),
      ruleAcrossChunks(wrappingInputRule(/^\s*>\s$/, nodes.blockquote)),
      ruleAcrossChunks(taskRule),
      new InputRule(/^\s*\[([ xX])\]\s$/, (state, match, start, end) => {
        const $start = state.doc.resolve(start);
        const item = $start.node(-1);
        if (item?.type !== nodes.list_item) return null;
        return state.tr.delete(start, end).setNodeMarkup($start.before(-1), undefined, { ...item.attrs, checked: match[1] !== " " });
      }),
      ruleAcrossChunks(wrappingInputRule(/^\s*([-+*])\s$/, nodes.bullet_list)),
      ruleAcrossChunks(
        wrappingInputRule(
          /^\s*(\d+)([.)])\s$/,
          nodes.ordered_list,
          (match) => ({ start: Number(match[1]), delimiter: match[2] }),
          (match, node) => node.childCount + (node.attrs.start as number) === Number(match[1]),
        ),
      ),
      textblockTypeInputRule(/^```([^`\s]*)\s$/, nodes.code_block, (match) => ({ language: match[1] })),
      textblockTypeInputRule(/^\$\$\s$/, nodes.math_block),
      ruleText,
      markRule(/(?:^|[^*])\*\*([^*]+)\*\*$/, marks.strong),
      markRule(/(?:^|[^_\w])__([^_]+)__$/, marks.strong),
      markRule(/(?:^|[^*])\*([^*\s](?:[^*]*[^*\s])?)\*$/, marks.em),
      markRule(/(?:^|[^_\w])_([^_\s](?:[^_]*[^_\s])?)_$/, marks.em),
      markRule(/`([^`]+)`$/, marks.code),
      markRule(/~~([^~]+)~~$/, marks.strike),
    ],
  });
}
