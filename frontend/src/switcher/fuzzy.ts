// Fuzzy matching of a typed text against a title: every character typed
// (blanks aside) must occur in the title in order, compared folded. The
// score favours what a person means when typing a few letters of a name:
// the title's start, the starts of its words, letters that follow one
// another; gaps and a longer title cost a little. The matched characters
// come back as ranges of the title, for marking them.
import { fold } from "../search/fold";

export interface FuzzyMatch {
  readonly score: number;
  readonly ranges: readonly (readonly [number, number])[]; // of the original title
}

const isWordChar = (c: string) => /[\p{L}\p{N}]/u.test(c);

// The title folded character by character, with where each folded character
// came from.
function folded(title: string): { chars: string[]; origin: number[]; ends: number[] } {
  const chars: string[] = [];
  const origin: number[] = [];
  const ends: number[] = [];
  for (let i = 0; i < title.length; ) {
    const point = title.codePointAt(i) as number;
    const width = point > 0xffff ? 2 : 1;
    for (const c of fold(title.slice(i, i + width))) {
      chars.push(c);
      origin.push(i);
      ends.push(i + width);
    }
    i += width;
  }
  return { chars, origin, ends };
}

export function fuzzyMatch(query: string, title: string): FuzzyMatch | null {
  const wanted = [...fold(query).replace(/\s+/gu, "")];
  if (wanted.length === 0) return { score: 0, ranges: [] };
  const { chars, origin, ends } = folded(title);
  // The best place for each wanted character is found greedily from the
  // left, preferring a word start within reach over the next occurrence.
  const at: number[] = [];
  let from = 0;
  for (const c of wanted) {
    let found = -1;
    for (let i = from; i < chars.length; i++) {
      if (chars[i] !== c) continue;
      if (found < 0) found = i;
      const wordStart = i === 0 || !isWordChar(chars[i - 1]);
      const follows = at.length > 0 && i === at[at.length - 1] + 1;
      if (wordStart || follows) {
        found = i;
        break;
      }
    }
    if (found < 0) return null;
    at.push(found);
    from = found + 1;
  }
  let score = 0;
  at.forEach((i, k) => {
    if (i === 0) score += 30;
    else if (!isWordChar(chars[i - 1])) score += 20;
    if (k > 0 && i === at[k - 1] + 1) score += 15;
    else if (k > 0) score -= Math.min(10, i - at[k - 1] - 1);
    score += 10;
  });
  score -= Math.min(20, Math.max(0, chars.length - wanted.length) / 4);
  const ranges: [number, number][] = [];
  for (const i of at) {
    const last = ranges[ranges.length - 1];
    if (last !== undefined && last[1] >= origin[i]) last[1] = Math.max(last[1], ends[i]);
    else ranges.push([origin[i], ends[i]]);
  }
  return { score, ranges };
}
