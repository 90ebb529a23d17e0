// Reports when the page's first script ran (epoch milliseconds) and the mean
// cost of one "host_info" round trip through the page bridge, taken over 200
// calls in a row: the page's clock is coarsened, so single calls are not timed.
const bridge = window.__TARNWICK__;
const calls = 200;
await bridge.invoke("host_info");  // warm up
const start = performance.now();
for (let i = 0; i < calls; i++) await bridge.invoke("host_info");
const perCallUs = ((performance.now() - start) * 1000) / calls;
await bridge.invoke("debug_log", {
  lines: [`FIRST ${window.__firstScriptAt}`, `ROUNDTRIP_US ${Math.round(perCallUs)}`],
});
