// The pseudo-language "en-XA": every en-US text with its ASCII letters
// replaced by accented look-alikes, placeholders "{{…}}" kept as they are,
// wrapped in "⟦" and "⟧" with ceil(0.3 × replaced letters) middle dots
// before the closing bracket, so untranslated texts and layouts that cannot
// take longer texts show.
import type { Dictionary } from "./en-US";

export const PSEUDO_LANGUAGE = "en-XA";
export const PSEUDO_KEY = "twPseudo";

const LOWER = "åƀçðéƒĝĥîĵķļɱñöþǫŕšţûṽŵẋýž";
const UPPER = "ÅƁÇÐÉƑĜĤÎĴĶĻṀÑÖÞǪŔŠŢÛṼŴẊÝŽ";
const LOOK_ALIKES = new Map<string, string>();
for (let i = 0; i < 26; i++) {
  LOOK_ALIKES.set(String.fromCharCode(97 + i), [...LOWER][i] ?? "");
  LOOK_ALIKES.set(String.fromCharCode(65 + i), [...UPPER][i] ?? "");
}

export function pseudoText(text: string): string {
  let replaced = 0;
  const body = text
    .split(/(\{\{[^}]*\}\})/)
    .map((piece, index) =>
      index % 2 === 1
        ? piece
        : piece.replace(/[A-Za-z]/g, (letter) => {
            replaced++;
            return LOOK_ALIKES.get(letter) ?? letter;
          }),
    )
    .join("");
  return `⟦${body}${"·".repeat(Math.ceil(0.3 * replaced))}⟧`;
}

type Tree = { readonly [key: string]: string | Tree };

function transformed(tree: Tree): Tree {
  return Object.fromEntries(Object.entries(tree).map(([key, value]) => [key, typeof value === "string" ? pseudoText(value) : transformed(value)]));
}

export function pseudoDictionary(enUS: Dictionary): Tree {
  return transformed(enUS as unknown as Tree);
}
