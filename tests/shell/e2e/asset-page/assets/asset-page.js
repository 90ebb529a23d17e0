// Reads the test's files through the "asset" scheme and reports what arrived,
// one line of JSON after each report's name. The main window streams the
// large file while the second window ("?role=pinger") calls a command every
// 20 ms and times the answers; then the patterned file whole, byte ranges, a
// small file, an empty one, one outside the scope and one that is gone.
const bridge = window.__TARNWICK__;
const role = new URLSearchParams(location.search).get("role");

// How much of the large file is read before the page lets it go.
const LARGE_READ = 64 * 2 ** 20;

function report(name, value) {
  return bridge.invoke("e2e_report", { line: `${name} ${JSON.stringify(value)}` });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const hex = (bytes) => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");

// The answers to the command while the run is at the stage "streaming".
async function pinger() {
  await bridge.invoke("e2e_stage", { stage: "pinging" });
  const times = [];
  for (;;) {
    const start = performance.now();
    const stage = await bridge.invoke("e2e_ping");
    if (stage === "streamed") break;
    if (stage === "streaming") times.push(performance.now() - start);
    await sleep(20);
  }
  await report("PING", { count: times.length, slowest: Math.round(Math.max(0, ...times)) });
}

async function waitForStage(wanted) {
  while ((await bridge.invoke("e2e_ping")) !== wanted) await sleep(50);
}

// The first LARGE_READ bytes of the large file, then the read is cancelled.
async function streamLarge(url) {
  const start = performance.now();
  const response = await fetch(url);
  const headersAfter = Math.round(performance.now() - start);
  const reader = response.body.getReader();
  const head = new Uint8Array(16);
  let received = 0;
  while (received < LARGE_READ) {
    const { done, value } = await reader.read();
    if (done) break;
    if (received < 16) head.set(value.subarray(0, 16 - received), received);
    received += value.length;
  }
  await reader.cancel();
  return {
    status: response.status,
    length: response.headers.get("content-length"),
    head: hex(head),
    received: received >= LARGE_READ,
    headersAfter,
    seconds: Math.round((performance.now() - start) / 100) / 10,
  };
}

// FNV-1a over every byte, as they arrive.
async function streamWhole(url) {
  const response = await fetch(url);
  const reader = response.body.getReader();
  let hash = 0x811c9dc5;
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    for (let i = 0; i < value.length; i++) hash = Math.imul(hash ^ value[i], 0x01000193) >>> 0;
    received += value.length;
  }
  return { status: response.status, length: response.headers.get("content-length"), received, hash };
}

async function fetched(url, range) {
  const response = await fetch(url, range ? { headers: { Range: range } } : {});
  const body = new Uint8Array(await response.arrayBuffer());
  return {
    status: response.status,
    type: response.headers.get("content-type"),
    length: response.headers.get("content-length"),
    size: body.length,
    head: hex(body.subarray(0, 16)),
    tail: hex(body.subarray(Math.max(0, body.length - 16))),
  };
}

async function main() {
  const urls = await bridge.invoke("e2e_asset_files");
  await bridge.invoke("e2e_open_pinger");
  await waitForStage("pinging");
  await bridge.invoke("e2e_stage", { stage: "streaming" });
  const large = await streamLarge(urls.big);
  await bridge.invoke("e2e_stage", { stage: "streamed" });
  await report("LARGE", large);
  await report("PATTERN", await streamWhole(urls.pattern));
  const big = 2 ** 31;
  await report("RANGE_INNER", await fetched(urls.big, `bytes=${2 ** 30 + 5}-${2 ** 30 + 20}`));
  await report("RANGE_OPEN", await fetched(urls.big, "bytes=0-"));
  await report("RANGE_END", await fetched(urls.big, `bytes=${big - 16}-`));
  await report("SMALL", await fetched(urls.small));
  await report("EMPTY", await fetched(urls.empty));
  await report("OUTSIDE", await fetched(urls.outside));
  await bridge.invoke("e2e_remove", { name: "gone" });
  await report("GONE", await fetched(urls.gone));
  await report("DONE", true);
}

(role === "pinger" ? pinger() : main()).catch((error) =>
  report("FAILED", `${role || "main"}: ${error && error.stack ? error.stack : error}`),
);
