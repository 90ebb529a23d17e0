// Reports when the page's first script ran (epoch milliseconds) and the
// median of 200 "host_info" round trips through the page bridge.
const bridge = window.__TARNWICK__;
const samples = [];
for (let i = 0; i < 200; i++) {
  const start = performance.now();
  await bridge.invoke("host_info");
  samples.push(performance.now() - start);
}
samples.sort((a, b) => a - b);
const median = samples[Math.floor(samples.length / 2)];
await bridge.invoke("debug_log", {
  lines: [`FIRST ${window.__firstScriptAt}`, `ROUNDTRIP_US ${Math.round(median * 1000)}`],
});
