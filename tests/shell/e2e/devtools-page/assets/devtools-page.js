// Toggles the web inspector twice, each time when the test says so, and
// says when it has.
const bridge = window.__TARNWICK__;

function report(line) {
  return bridge.invoke("e2e_report", { line });
}

async function main() {
  await report("READY");
  for (const done of ["OPENED", "CLOSED"]) {
    await bridge.invoke("e2e_wait_for_test");
    await bridge.invoke("plugin:webview|internal_toggle_devtools");
    await report(done);
  }
}

main().catch((error) => report(`FAILED ${error}`));
