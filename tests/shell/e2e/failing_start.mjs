// Makes the front end of the start-failure test: a copy of the real build
// output whose main bundle (the boot page's module script) throws while it is
// evaluated. Before throwing it arranges to report what the boot page drew.
import { cpSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [dist, out] = process.argv.slice(2);
rmSync(out, { recursive: true, force: true });
cpSync(dist, out, { recursive: true });
const boot = readFileSync(join(out, "index.html"), "utf8");
const main = /<script type="module" crossorigin src="([^"]+)"/.exec(boot);
if (!main) throw new Error("the boot page has no module script");
writeFileSync(
  join(out, main[1]),
  `setTimeout(() => {
  const root = document.getElementById("root");
  window.__TARNWICK__.invoke("debug_log", { lines: ["ROOT " + JSON.stringify(root.textContent)] });
}, 300);
throw new Error("e2e start failure");
`,
);
