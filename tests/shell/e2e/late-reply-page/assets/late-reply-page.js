// Replies that come long after the messages they answer, with the page quiet
// in between and busy again before each reply, three times over: every reply
// arrives and the page goes on working. Then large replies across reloads of
// the page: each arrives whole on every load.
const bridge = window.__TARNWICK__;
const report = (line) => bridge.invoke("e2e_report", { line });
const quiet = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const kReloads = 10;

const reloads = Number(sessionStorage.getItem("reloads") ?? "-1");
if (reloads >= 0) {
  let whole = 0;
  for (let i = 0; i < 20; i += 1) {
    const text = await bridge.invoke("e2e_large", {});
    if (text.length === 100000) whole += 1;
  }
  await report(`load ${reloads} large ${whole}`);
  if (reloads + 1 < kReloads) {
    sessionStorage.setItem("reloads", String(reloads + 1));
    location.reload();
  } else {
    await report("done");
  }
  await new Promise(() => {});
}

for (let round = 0; round < 3; round += 1) {
  const late = bridge.invoke("e2e_late", {}).then(
    (value) => report(`late ${round} ${value}`),
    (error) => report(`late ${round} failed ${error}`),
  );
  await quiet(12000);
  for (let i = 0; i < 20; i += 1) await report(`between ${round} ${i}`);
  await late;
  for (let i = 0; i < 20; i += 1) await report(`after ${round} ${i}`);
}
await quiet(12000);
for (let i = 0; i < 20; i += 1) await report(`again ${i}`);
sessionStorage.setItem("reloads", "0");
location.reload();
