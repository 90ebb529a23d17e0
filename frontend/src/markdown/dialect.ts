// How a note writes its Markdown, read from the note itself so that blocks
// written anew look like the ones around them: the bullet, emphasis and fence
// characters, the heading style, how numbered lists count, the rule, the hard
// break, the tick of a done task, the line ending.
import type { Nodes, Root } from "mdast";

export interface Dialect {
  readonly lineEnding: "\n" | "\r\n";
  readonly bullet: "-" | "*" | "+";
  readonly delimiter: "." | ")";
  readonly numbering: "increment" | "same";
  readonly emphasis: "*" | "_";
  readonly strong: "**" | "__";
  readonly fence: string; // "```", "~~~~", …
  readonly setext: boolean; // levels 1 and 2 underlined
  readonly rule: string;
  readonly hardBreak: "\\" | "  ";
  readonly tick: "x" | "X";
}

export const DEFAULT_DIALECT: Dialect = {
  lineEnding: "\n",
  bullet: "-",
  delimiter: ".",
  numbering: "increment",
  emphasis: "*",
  strong: "**",
  fence: "```",
  setext: false,
  rule: "---",
  hardBreak: "\\",
  tick: "x",
};

function lineEndingOf(text: string): Dialect["lineEnding"] {
  let crlf = 0;
  let lf = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) {
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf += 1;
    else lf += 1;
  }
  return crlf > lf ? "\r\n" : "\n";
}

// The first of each kind of evidence wins: it is what the writer chose when
// nothing forced them.
export function sniffDialect(text: string, root: Root): Dialect {
  const found: { -readonly [K in keyof Dialect]?: Dialect[K] } = { lineEnding: lineEndingOf(text) };
  const bullets = new Map<string, number>();
  const source = (node: Nodes) => {
    const start = node.position?.start.offset;
    const end = node.position?.end.offset;
    return start === undefined || end === undefined ? "" : text.slice(start, end);
  };
  const visit = (node: Nodes) => {
    switch (node.type) {
      case "list": {
        const first = source(node).trimStart();
        if (!node.ordered) bullets.set(first[0], (bullets.get(first[0]) ?? 0) + 1);
        else {
          const marker = /^\d+([.)])/.exec(first);
          if (marker && found.delimiter === undefined) found.delimiter = marker[1] as "." | ")";
          if (node.children.length > 1 && found.numbering === undefined) {
            const numbers = node.children.map((item) => /^\s*(\d+)/.exec(source(item))?.[1]);
            found.numbering = numbers.every((n) => n === numbers[0]) ? "same" : "increment";
          }
        }
        for (const item of node.children)
          if (item.checked === true && found.tick === undefined) {
            const tick = /^\s*(?:[-*+]|\d+[.)])\s+\[([xX])\]/.exec(source(item));
            if (tick) found.tick = tick[1] as "x" | "X";
          }
        break;
      }
      case "emphasis":
        found.emphasis ??= source(node)[0] === "_" ? "_" : "*";
        break;
      case "strong":
        found.strong ??= source(node)[0] === "_" ? "__" : "**";
        break;
      case "code": {
        const fence = /^(`{3,}|~{3,})/.exec(source(node));
        if (fence) found.fence ??= fence[1];
        break;
      }
      case "heading":
        if (node.depth <= 2 && found.setext === undefined) found.setext = !source(node).startsWith("#");
        break;
      case "thematicBreak":
        found.rule ??= source(node).trim();
        break;
      case "break":
        found.hardBreak ??= source(node).startsWith("\\") ? "\\" : "  ";
        break;
    }
    if ("children" in node) for (const child of node.children) visit(child as Nodes);
  };
  visit(root);
  const bullet = [...bullets.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
  if (bullet === "-" || bullet === "*" || bullet === "+") found.bullet = bullet;
  return { ...DEFAULT_DIALECT, ...found };
}
