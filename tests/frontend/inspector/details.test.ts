// The words the inspector counts in a note's body.
import { wordCount } from "@src/inspector/details";

describe("word count", () => {
  it.each([
    ["", 0],
    ["one two  three\nfour", 4],
    ["---\ntitle: Not counted here\n---\nbody words", 2],
    ["it's an e-mail, 3.14", 4],
    ["# Heading\n\n- [ ] task [[Link|shown]]", 3],
    ["東京へ", 3],
    ["abc東京", 3],
  ])("%j has %i", (text, count) => expect(wordCount(text)).toBe(count));
});
