// Makes the front end of the code-hosting cases: a copy of the real build
// output whose OAuth client id is the one given, since a build has none
// unless one is configured, and without one sign-in is not offered.
import { cpSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [dist, out, clientId] = process.argv.slice(2);
rmSync(out, { recursive: true, force: true });
cpSync(dist, out, { recursive: true });
const setting = /VITE_TARNWICK_GITHUB_CLIENT_ID:"[^"]*"/g;
let found = 0;
const assets = join(out, "assets");
for (const name of readdirSync(assets).filter((n) => n.endsWith(".js"))) {
  const file = join(assets, name);
  const text = readFileSync(file, "utf8");
  const changed = text.replace(setting, () => {
    found++;
    return `VITE_TARNWICK_GITHUB_CLIENT_ID:${JSON.stringify(clientId)}`;
  });
  if (changed !== text) writeFileSync(file, changed);
}
if (found === 0) throw new Error("the build output holds no client id setting");
