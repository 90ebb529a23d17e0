// Folding and matching: diacritics, case, phrases, words across lines,
// prefixes while typing, scripts written without spaces.
import { fold, foldWithOrigin, scanWordUnits, words } from "@src/search/fold";
import { parseQuery } from "@src/search/query";
import { SearchIndex } from "@src/search/searchIndex";

const found = (text: string, query: string) => {
  const index = new SearchIndex();
  index.set({ path: "n.md", text, modifiedAt: 0 });
  return index.search(query).total === 1;
};

describe("folding", () => {
  it.each([
    ["Café", "cafe"],
    ["ÉCOLE", "ecole"],
    ["Ångström", "angstrom"],
    ["naïve Zoë", "naive zoe"],
    ["ΣΟΦΟΣ", "σοφοσ"],
    ["İstanbul", "istanbul"],
    ["Ｆｕｌｌ", "ｆｕｌｌ"],
  ])("%s folds to %s", (text, folded) => expect(fold(text)).toBe(folded));

  it("folding character by character gives the same text, and the way back to each character", () => {
    const text = "Zoë’s ΣΟΦΟΣ café\nİ 𝔘nicode";
    const { folded, origin } = foldWithOrigin(text);
    expect(folded).toBe(fold(text));
    expect(origin.length).toBe(folded.length + 1);
    expect(text.slice(origin[folded.indexOf("cafe")], origin[folded.indexOf("cafe") + 4])).toBe("café");
  });

  it.each([
    ["e-mail it's 3.14", ["e", "mail", "it", "s", "3", "14"]],
    ["東京タワーへ", ["東", "京", "タ", "ワ", "ー", "へ"]],
    ["abc東京def", ["abc", "東", "京", "def"]],
    ["  ", []],
  ])("the words of %j", (text, expected) => expect(words(fold(text))).toEqual(expected));

  // The words read as code units, without a string each, are the words of
  // the folded text: characters that fold to more than one unit (Hangul
  // syllables, "ŉ", "İ"), pairs of surrogates, dense scripts beside spaced
  // ones, a word longer than any read before.
  const unitWords = (text: string) => {
    const out: string[] = [];
    scanWordUnits(text, (units, length) => void out.push(String.fromCharCode(...units.subarray(0, length))));
    return out;
  };
  it.each([
    ["mixed scripts", "Zoë’s ΣΟΦΟΣ café\nİ 𝔘nicode"],
    ["dense beside spaced", "abc東京def 𠀀𠀁x"],
    ["Hangul", "한국어 텍스트"],
    ["a letter of two letters", "ŉŉŉ"],
    ["punctuation", "e-mail it's 3.14 ÉCOLE Ångström"],
    ["a long word", "x".repeat(700) + "Ü" + "y".repeat(300)],
    ["a long word that folds to twice its length", "한".repeat(3000) + " tail"],
    ["emoji and full-width letters", "😀 emoji😀word ＦＵＬＬ"],
    ["nothing", ""],
  ])("%s, read as code units, gives the folded text's words", (_, text) => expect(unitWords(text)).toEqual(words(fold(text))));
});

describe("queries", () => {
  it.each([
    ["river stone", [{ words: ["river"], lastIsPrefix: true }, { words: ["stone"], lastIsPrefix: true }]],
    ['"field notes" moss', [{ words: ["field", "notes"], lastIsPrefix: false }, { words: ["moss"], lastIsPrefix: true }]],
    ['"unfinished phr', [{ words: ["unfinished", "phr"], lastIsPrefix: true }]],
    ["e-mail", [{ words: ["e", "mail"], lastIsPrefix: true }]],
    ["River river RIVER", [{ words: ["river"], lastIsPrefix: true }]],
    ['"" ,, ', []],
  ])("%j", (query, terms) => expect(parseQuery(query)).toEqual(terms));

  it("keeps at most 32 terms", () => {
    expect(parseQuery(Array.from({ length: 40 }, (_, i) => `w${i}`).join(" "))).toHaveLength(32);
  });
});

describe("matching", () => {
  it.each([
    // diacritics and case, both ways
    ["Meet at the Café", "cafe", true],
    ["meet at the cafe", "CAFÉ", true],
    ["ÜBER alles", "uber", true],
    // every word must match, anywhere in the note
    ["river\n\nstone", "stone river", true],
    ["river only", "river stone", false],
    // words match as typed: the start of a word, not its middle
    ["programming", "prog", true],
    ["reprogram", "prog", false],
    // phrases: words in order, across line breaks and punctuation
    ["the field\nnotes", '"field notes"', true],
    ["field, notes", '"field notes"', true],
    ["notes field", '"field notes"', false],
    ["field big notes", '"field notes"', false],
    ["field notebook", '"field notes"', false],
    ["field notebook", '"field note', true],
    ["a fieldnotes b", '"field notes"', false],
    // a word of several parts is a phrase of them
    ["send an e-mail", "e-mail", true],
    ["send an e mail", "e-mail", true],
    ["email", "e-mail", false],
    // dense scripts: a run of characters is found inside a longer run
    ["東京タワーへ行く", "タワー", true],
    ["東京へ行く", "京東", false],
    // the note's path counts as well
    ["nothing here", "n", true],
  ])("%j for %j: %s", (text, query, expected) => expect(found(text, query)).toBe(expected));
});
