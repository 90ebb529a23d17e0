// The source editor reads a long paragraph as a run of shorter ones. Markdown
// parses a paragraph's inline text in one piece, so a note written as one
// paragraph of thousands of lines (a log, a day's jottings without blank
// lines) would be read whole again on every key. Here a paragraph ends after
// PIECE_LEAST lines at a line chosen by its own text, so the pieces of the
// rest stay where they were when a line is typed into, added or removed,
// and an edit reads one piece again (two before it, and those after it, are
// taken over from the last parse). The price: an inline span that crosses
// from one piece into the next (emphasis or a link broken over that line)
// is not coloured, and an underlined heading under such a paragraph takes
// only its last piece.
import { Language, LanguageSupport } from "@codemirror/language";
import { type Input, type PartialParse, Parser, type Tree, TreeFragment } from "@lezer/common";
import type { BlockContext, LeafBlock, Line, MarkdownConfig } from "@lezer/markdown";

// A piece holds at least this many lines, and at most PIECE_MOST (or
// PIECE_CHARS characters, for very long lines).
export const PIECE_LEAST = 32;
export const PIECE_MOST = 256;
const PIECE_CHARS = 32 * 1024;
// About one line in this many ends a piece, once it has PIECE_LEAST.
const ONE_IN = 32;

// The lines a paragraph holds so far, counted as each is looked at.
const linesHeld = new WeakMap<LeafBlock, number>();

function lineHash(text: string): number {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) hash = Math.imul(hash ^ text.charCodeAt(i), 0x01000193);
  return hash >>> 0;
}

function endsPiece(_cx: BlockContext, line: Line, leaf: LeafBlock): boolean {
  const held = (linesHeld.get(leaf) ?? 1) + 1;
  linesHeld.set(leaf, held);
  if (leaf.content.length >= PIECE_CHARS || held > PIECE_MOST) return true;
  return held > PIECE_LEAST && lineHash(line.text) % ONE_IN === 0;
}

export const longParagraphs: MarkdownConfig = {
  parseBlock: [{ name: "LongParagraphPiece", endLeaf: endsPiece }],
};

// Where a parse's text before a change can be taken over up to. Markdown's
// own rule ends that at the last blank line before the change, as a
// paragraph running into the change could go on; a paragraph without blank
// lines would be read again from its start. Pieces of one paragraph end
// where their own rule says, looking only at lines before the next piece: so
// all before the piece in front of the changed one stands.
function takenUpTo(fragment: TreeFragment): TreeFragment {
  if (!fragment.openEnd) return fragment;
  const tree: Tree = fragment.tree;
  const changed = tree.topNode.childBefore(fragment.to + fragment.offset);
  const before = changed?.prevSibling;
  const earlier = before?.prevSibling;
  if (before == null || earlier == null || before.name !== "Paragraph" || earlier.name !== "Paragraph" || earlier.to + 1 !== before.from)
    return fragment;
  const to = before.from - fragment.offset;
  if (to <= fragment.from) return fragment;
  return new TreeFragment(fragment.from, to, tree, fragment.offset, fragment.openStart, false);
}

// The Markdown parser of the source editor, the pieces' rule for taking over
// the last parse added.
export class PiecedParser extends Parser {
  constructor(readonly inner: Parser) {
    super();
  }

  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return this.inner.createParse(input, fragments.map(takenUpTo), ranges);
  }
}

// Markdown support made with `longParagraphs` among its extensions, its
// parser wrapped in the pieces' rule for taking over.
export function piecedMarkdown(support: LanguageSupport): LanguageSupport {
  const { language } = support;
  return new LanguageSupport(new Language(language.data, new PiecedParser(language.parser), [], language.name), support.support);
}
