// The heavy libraries of the rich editor, each a chunk of its own loaded the
// first time a note needs it. The page records which have loaded (on the
// root element's "data-tw-loaded"), so what a note pulled in can be seen.
import type { MermaidConfig } from "mermaid";

export function recordLoaded(name: string): void {
  const root = document.documentElement;
  const loaded = new Set((root.dataset.twLoaded ?? "").split(" ").filter(Boolean));
  loaded.add(name);
  root.dataset.twLoaded = [...loaded].sort().join(" ");
}

let katex: Promise<typeof import("katex").default> | null = null;
export function loadKatex(): Promise<typeof import("katex").default> {
  katex ??= import("./katexRender").then((module) => {
    recordLoaded("katex");
    return module.default;
  });
  return katex;
}

// Diagrams in strict mode: no scripts, no clicks, labels as SVG text.
const MERMAID_CONFIG: MermaidConfig = {
  startOnLoad: false,
  securityLevel: "strict",
  htmlLabels: false,
  flowchart: { htmlLabels: false },
  theme: "neutral",
};

let mermaid: Promise<typeof import("mermaid").default> | null = null;
export function loadMermaid(): Promise<typeof import("mermaid").default> {
  mermaid ??= import("mermaid").then((module) => {
    module.default.initialize(MERMAID_CONFIG);
    recordLoaded("mermaid");
    return module.default;
  });
  return mermaid;
}
