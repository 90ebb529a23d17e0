// The entry chunk stays small: at most 1.5 MB decoded, and none of the heavy
// libraries (diagrams, math, PDF, graphs, code-language packages), which load
// as chunks of their own when first needed.
//
// usage: node entry_chunk_test.mjs <dist folder> <chunk report>
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";

const LIMIT = 1_500_000;
const HEAVY = [
  ["Mermaid", /\/node_modules\/mermaid\//],
  ["KaTeX", /\/node_modules\/katex\//],
  ["pdf.js", /\/node_modules\/pdfjs-dist\//],
  ["Cytoscape", /\/node_modules\/cytoscape[^/]*\//],
  ["a code-language package", /\/node_modules\/(@codemirror\/(lang-|legacy-modes)|@lezer\/(?!common|highlight|lr)|codemirror-lang-)/],
];

const [dist, reportPath] = process.argv.slice(2);
const failures = [];
const boot = readFileSync(join(dist, "index.html"), "utf8");
const entry = /<script type="module"[^>]*src="\/([^"]+)"/.exec(boot)?.[1];
if (!entry) failures.push("the boot page names no module script");
const report = JSON.parse(readFileSync(reportPath, "utf8"));
const entries = report.chunks.filter((chunk) => chunk.isEntry);
if (entries.length !== 1 || entries[0].fileName !== entry)
  failures.push(`the report's entry ${entries.map((c) => c.fileName)} is not the boot page's ${entry}`);
if (entry) {
  const size = statSync(join(dist, entry)).size;
  console.log(`entry chunk ${entry}: ${size} bytes`);
  if (size > LIMIT) failures.push(`the entry chunk has ${size} bytes, above ${LIMIT}`);
}
for (const chunk of entries)
  for (const [name, pattern] of HEAVY) {
    const found = chunk.modules.filter((id) => pattern.test(id));
    if (found.length > 0) failures.push(`the entry chunk holds ${name}: ${found.slice(0, 3).join(", ")}`);
  }
for (const chunk of report.chunks.filter((c) => !c.isEntry))
  console.log(`lazy chunk ${chunk.fileName}: ${statSync(join(dist, chunk.fileName)).size} bytes`);
for (const failure of failures) console.log("FAIL:", failure);
process.exit(failures.length > 0 ? 1 : 0);
