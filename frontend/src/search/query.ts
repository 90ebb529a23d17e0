// A search query: words, each of which must match (as the start of a word,
// since the query is typed as it runs), and quoted phrases, whose words must
// follow one another with nothing but spaces, line breaks or punctuation
// between them. A phrase still being typed (no closing quote) lets its last
// word be the start of one; so does a word of several parts ("e-mail", a run
// of Chinese characters), which is read as a phrase of its parts.
import { SPACED_CHAR, isDense, words } from "./fold";

export interface Term {
  readonly words: readonly string[]; // folded, at least one
  readonly lastIsPrefix: boolean;
}

// More terms than anyone types are dropped.
export const MAX_TERMS = 32;

export function parseQuery(query: string): Term[] {
  const terms: Term[] = [];
  const add = (term: Term) => {
    if (term.words.length === 0 || terms.length === MAX_TERMS) return;
    const key = termKey(term);
    if (!terms.some((t) => termKey(t) === key)) terms.push(term);
  };
  const pieces = query.split('"');
  pieces.forEach((piece, i) => {
    const quoted = i % 2 === 1;
    if (quoted) add({ words: words(piece), lastIsPrefix: i === pieces.length - 1 });
    else for (const chunk of piece.split(/\s+/u)) add({ words: words(chunk), lastIsPrefix: true });
  });
  return terms;
}

const termKey = (term: Term) => `${term.lastIsPrefix ? "~" : "="}${term.words.join(" ")}`;

// Whether the term matches a run of `list` (a text's words in order).
export function matchesWords(term: Term, list: readonly string[]): boolean {
  const n = term.words.length;
  for (let start = 0; start + n <= list.length; start++) {
    let k = 0;
    while (k < n) {
      const want = term.words[k];
      const have = list[start + k];
      if (k === n - 1 && term.lastIsPrefix ? !have.startsWith(want) : have !== want) break;
      k++;
    }
    if (k === n) return true;
  }
  return false;
}

const NON_WORD = "[^\\p{L}\\p{N}]";
// Words hold only letters and digits; the escape is for the pattern's sake.
const escaped = (word: string) => word.replace(/[\\^$.*+?()[\]{}|/]/g, "\\$&");

// The term as a pattern over a folded text, matching each place it occurs.
export function termPattern(term: Term): string {
  const parts: string[] = [];
  term.words.forEach((word, k) => {
    const dense = isDense(word);
    if (k === 0) {
      if (!dense) parts.push(`(?<!${SPACED_CHAR})`);
    } else {
      const between = dense || isDense(term.words[k - 1]) ? "*" : "+";
      parts.push(`${NON_WORD}${between}`);
    }
    parts.push(escaped(word));
    const last = k === term.words.length - 1;
    if (last && !dense && !term.lastIsPrefix) parts.push(`(?!${SPACED_CHAR})`);
  });
  return parts.join("");
}

// One expression finding every place where any of the terms occurs.
export function termsExpression(terms: readonly Term[]): RegExp {
  return new RegExp(terms.map(termPattern).join("|"), "gv");
}
