// The built reader of long notes runs where it runs in the application, in a
// worker, which has no page: loaded with nothing but the language's own
// globals it answers a long note's rest instead of failing at its start
// (which sent every long note back to be read on the page's thread).
//
// usage: node note_reader_chunk_test.mjs <dist folder>
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { runInNewContext } from "node:vm";

const [dist] = process.argv.slice(2);
const assets = join(dist, "assets");
const names = readdirSync(assets).filter((name) => /^noteTail\.worker-.*\.js$/.test(name));
const failures = [];
if (names.length !== 1) failures.push(`expected one reader chunk, found ${names.length}: ${names}`);

// A note with every kind of block a long note holds, named character
// references among them.
let text = "";
for (let n = 0; text.length < 60_000; n++)
  text +=
    `## Part ${n}\n\nThe river &amp; the *stone* &copy; of part ${n}, [a link](https://example.com/${n}).\n\n` +
    `- first item ${n}\n- [ ] a task\n\n\`\`\`python\nprint(${n})\n\`\`\`\n\n> A quoted line &mdash; ${n}.\n\n| a | b |\n|:--|--:|\n| 1 | 2 |\n\n`;
const cut = 8000;

for (const name of names) {
  const answers = [];
  const self = { onmessage: null, postMessage: (message) => answers.push(message) };
  try {
    runInNewContext(readFileSync(join(assets, name), "utf8"), { self });
    if (typeof self.onmessage !== "function") throw new Error("the reader took no messages");
    self.onmessage({ data: { id: 7, text, cut } });
  } catch (error) {
    failures.push(`the reader failed to start: ${error}`);
  }
  if (answers.length > 0) {
    const [answer] = answers;
    if (answers.length !== 1 || answer.id !== 7) failures.push(`the answers: ${JSON.stringify(answers).slice(0, 200)}`);
    else if (answer.error !== undefined) failures.push(`the reader answered an error: ${answer.error}`);
    else {
      const { blocks, starts } = answer.tail;
      console.log(`${name}: ${blocks.length} blocks from ${starts[0]} of ${text.length} characters`);
      if (blocks.length < 100 || blocks.length !== starts.length) failures.push(`${blocks.length} blocks, ${starts.length} starts`);
      if (starts.some((start, i) => start < cut || (i > 0 && start <= starts[i - 1]))) failures.push("the blocks do not start in order from the cut");
      const first = JSON.parse(blocks[1] ?? "{}");
      const decoded = blocks.map((json) => JSON.parse(json)).find((block) => block.type === "paragraph");
      if (first.type === undefined) failures.push(`a block is not a node: ${blocks[1]}`);
      if (!JSON.stringify(decoded).includes("The river & the")) failures.push(`a character reference was not decoded: ${JSON.stringify(decoded)}`);
    }
  } else if (failures.length === 0) failures.push("the reader did not answer");
}
for (const failure of failures) console.log("FAIL:", failure);
process.exit(failures.length > 0 ? 1 : 0);
