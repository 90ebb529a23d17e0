// How texts are compared when searching: folded (decomposed, lower case,
// marks stripped, a final sigma read as sigma) and cut into words. Letters
// and digits make words; in scripts written without spaces between words
// (Chinese, Japanese, Thai, Lao, Khmer, Myanmar) each character is a word of
// its own, so a run of them is found as a phrase of characters.
//
// `fold` is the definition; `scanWords` gives the words of the folded text
// in one pass over the original, character by character (folding each
// character alone gives the same text: marks are stripped whatever their
// order, and the final sigma is read as sigma), which is what keeps indexing
// a large vault fast.

const MARKS = /\p{M}/gu;
const DENSE = "\\p{scx=Han}\\p{scx=Hiragana}\\p{scx=Katakana}\\p{scx=Thai}\\p{scx=Lao}\\p{scx=Khmer}\\p{scx=Myanmar}";
// The word characters of a spaced script.
export const SPACED_CHAR = `[[\\p{L}\\p{N}]--[${DENSE}]]`;
const IS_DENSE = new RegExp(`^[${DENSE}]$`, "v");
const IS_WORD = /^[\p{L}\p{N}]$/u;

// Text of ASCII alone folds to its lower case: nothing in it decomposes.
const ASCII = /^[\x00-\x7f]*$/;

export function fold(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  return text.normalize("NFD").toLowerCase().replace(MARKS, "").replaceAll("ς", "σ");
}

const OTHER = 1;
const SPACED = 2;
const DENSE_KIND = 3;
type Kind = typeof OTHER | typeof SPACED | typeof DENSE_KIND;

// Caches of what each character beyond ASCII folds to, and of the kind of
// each folded character.
const folds = new Map<number, string>();
const kinds = new Map<number, Kind>();

function foldedChar(point: number): string {
  let piece = folds.get(point);
  if (piece === undefined) {
    piece = fold(String.fromCodePoint(point));
    folds.set(point, piece);
  }
  return piece;
}

function kindOf(point: number): Kind {
  let kind = kinds.get(point);
  if (kind === undefined) {
    const char = String.fromCodePoint(point);
    kind = IS_DENSE.test(char) ? DENSE_KIND : IS_WORD.test(char) ? SPACED : OTHER;
    kinds.set(point, kind);
  }
  return kind;
}

// Calls `visit` with each word of the folded text and where the word begins
// in `text`, in order, until `visit` answers false.
export function scanWords(text: string, visit: (word: string, start: number) => boolean | void): void {
  let word = ""; // the current word, up to `run`
  let run = -1; // where a run of plain lower-case letters and digits began
  let start = 0; // where the current word began
  const length = text.length;
  for (let i = 0; i < length; ) {
    const code = text.charCodeAt(i);
    if (code < 0x80) {
      if ((code >= 97 && code <= 122) || (code >= 48 && code <= 57)) {
        if (run < 0) {
          if (word === "") start = i;
          run = i;
        }
      } else {
        if (run >= 0) {
          word += text.slice(run, i);
          run = -1;
        }
        if (code >= 65 && code <= 90) {
          if (word === "") start = i;
          word += String.fromCharCode(code + 32);
        } else if (word !== "") {
          if (visit(word, start) === false) return;
          word = "";
        }
      }
      i++;
      continue;
    }
    if (run >= 0) {
      word += text.slice(run, i);
      run = -1;
    }
    const at = i;
    const point = text.codePointAt(i) as number;
    i += point > 0xffff ? 2 : 1;
    const piece = foldedChar(point);
    for (let k = 0; k < piece.length; ) {
      const folded = piece.codePointAt(k) as number;
      const char = folded > 0xffff ? piece.slice(k, k + 2) : piece[k];
      k += char.length;
      const kind = kindOf(folded);
      if (kind === SPACED) {
        if (word === "") start = at;
        word += char;
      } else {
        if (word !== "") {
          if (visit(word, start) === false) return;
          word = "";
        }
        if (kind === DENSE_KIND && visit(char, at) === false) return;
      }
    }
  }
  if (run >= 0) word += text.slice(run);
  if (word !== "") visit(word, start);
}

// What each character of the Basic Multilingual Plane beyond ASCII folds to
// when that is one code unit of a spaced script's word: the unit plus one;
// -1 when it folds to anything else; 0 when not yet looked at.
const simpleFolds = new Int32Array(0x10000);

function simpleFold(point: number): number {
  let known = simpleFolds[point];
  if (known === 0) {
    const piece = foldedChar(point);
    known = piece.length === 1 && kindOf(piece.charCodeAt(0)) === SPACED ? piece.charCodeAt(0) + 1 : -1;
    simpleFolds[point] = known;
  }
  return known;
}

// The code units of the word being read by `scanWordUnits`.
let units = new Uint16Array(256);

// Calls `visit` with each word of the folded text, in order, as the first
// `length` code units of `units` (which hold them only during the call):
// the words `scanWords` gives, without making a string of each, which is
// what indexing a large vault spends most of its time on otherwise.
export function scanWordUnits(text: string, visit: (units: Uint16Array, length: number) => void): void {
  let length = 0;
  const end = text.length;
  // There is always room for what is left of the text, one unit each: a
  // character that folds to more grows the room.
  if (units.length < end) units = new Uint16Array(Math.max(end, 2 * units.length));
  let put = units;
  for (let i = 0; i < end; ) {
    const code = text.charCodeAt(i);
    if (code < 0x80) {
      i++;
      if ((code >= 97 && code <= 122) || (code >= 48 && code <= 57)) put[length++] = code;
      else if (code >= 65 && code <= 90) put[length++] = code + 32;
      else if (length > 0) {
        visit(put, length);
        length = 0;
      }
      continue;
    }
    if (code < 0xd800 || code > 0xdfff) {
      const simple = simpleFold(code);
      if (simple > 0) {
        i++;
        put[length++] = simple - 1;
        continue;
      }
    }
    const point = text.codePointAt(i) as number;
    i += point > 0xffff ? 2 : 1;
    const piece = foldedChar(point);
    if (put.length - length < piece.length + end - i) {
      units = new Uint16Array(2 * (length + piece.length + end - i));
      units.set(put.subarray(0, length));
      put = units;
    }
    for (let k = 0; k < piece.length; ) {
      const folded = piece.codePointAt(k) as number;
      const size = folded > 0xffff ? 2 : 1;
      const kind = kindOf(folded);
      if (kind === SPACED) for (let u = 0; u < size; u++) put[length++] = piece.charCodeAt(k + u);
      else {
        if (length > 0) {
          visit(put, length);
          length = 0;
        }
        if (kind === DENSE_KIND) {
          for (let u = 0; u < size; u++) put[length++] = piece.charCodeAt(k + u);
          visit(put, length);
          length = 0;
        }
      }
      k += size;
    }
  }
  if (length > 0) visit(put, length);
}

// Where the word numbered `ordinal` (from 0) of the text's words begins in
// it, or -1 when the text has fewer words.
export function wordStart(text: string, ordinal: number): number {
  let at = -1;
  let seen = 0;
  scanWords(text, (_, start) => {
    if (seen++ < ordinal) return true;
    at = start;
    return false;
  });
  return at;
}

// The words of a text, folded, in order.
export function words(text: string): string[] {
  const out: string[] = [];
  scanWords(text, (word) => {
    out.push(word);
  });
  return out;
}

// Whether a (folded) word is one character of a dense script.
export const isDense = (word: string) => kindOf(word.codePointAt(0) as number) === DENSE_KIND && word.length <= 2;

export interface FoldedText {
  readonly folded: string;
  // For each code unit of `folded`, where its character begins in the
  // original; one more entry at the end holds the original's length.
  readonly origin: Int32Array;
}

// The folded text with the way back to the original, for snippets.
export function foldWithOrigin(text: string): FoldedText {
  let folded = "";
  const origin: number[] = [];
  for (let i = 0; i < text.length; ) {
    const code = text.charCodeAt(i);
    if (code < 0x80) {
      folded += code >= 65 && code <= 90 ? String.fromCharCode(code + 32) : text[i];
      origin.push(i);
      i += 1;
      continue;
    }
    const point = text.codePointAt(i) as number;
    const piece = foldedChar(point);
    for (let k = 0; k < piece.length; k++) origin.push(i);
    folded += piece;
    i += point > 0xffff ? 2 : 1;
  }
  origin.push(text.length);
  return { folded, origin: Int32Array.from(origin) };
}
