// Starts the slow command and never waits for it: the test quits the
// application while the command runs.
window.__TARNWICK__.invoke("e2e_slow", {}).catch(() => {});
