// The desktop end-to-end page: plays the front end's side of the quit guard,
// the files opened from the desktop and the menu, and writes what it sees to
// the diagnostic log, one line per happening, for the test to read:
//   READY <label> <role>              subscribed and set up
//   FLUSH <label> <token> <reason>    an "exit-guard:flush" arrived
//   ANSWERED <label> <token> yes|no   just before "exit_guard_done"
//   HOLDING <label> <token>           acknowledged; the answer waits (for the menu)
//   MENU <label> <id>                 a "menu-command" arrived
//   EVENT <label> reader:opened <payload>
//   PENDING <json>                    the answer of "opened_pending"
//   READ <id> same|<json>             "opened_file_read" compared with the pending answer
//   RESTART <label> <json>            the answer of "plugin:process|restart"
//   RESTARTED <label> <json>          the note the page before the restart saved
//   PASS … / FAIL …                   checks made inside the page
// The main window learns its mode from the file "e2e-mode.txt" of the test's
// vault; a vault window's role is its "vault" query value (late, silent,
// refuse, reload, watcher), chosen by the main window when it opens it.
const bridge = window.__TARNWICK__;
const VAULT = "5f0c7a52-8d1e-4c3b-9a47-1e2d3c4b5a69";
const role = new URLSearchParams(location.search).get("vault") ?? "main";
const me = bridge.label;

function log(...lines) {
  return bridge.invoke("debug_log", { lines }).catch(() => {});
}

function listen(event, handler, ownWindowOnly) {
  const target = ownWindowOnly ? { kind: "WebviewWindow", label: me } : { kind: "Any" };
  const id = bridge.transformCallback(handler);
  return bridge.invoke("plugin:event|listen", { event, target, handler: id });
}

function ack(token) {
  bridge.invoke("exit_guard_ack", { token }).catch(() => {});
}

async function answer(token, proceed) {
  await log(`ANSWERED ${me} ${token} ${proceed ? "yes" : "no"}`);
  await bridge.invoke("exit_guard_done", { token, proceed }).catch(() => {});
}

const LABELS = {
  about: "About Tarnwick",
  services: "Services",
  hide: "Hide Tarnwick",
  hideOthers: "Hide Others",
  showAll: "Show All",
  quit: "Quit Tarnwick",
  undo: "Undo",
  redo: "Redo",
  cut: "Cut",
  copy: "Copy",
  paste: "Paste",
  selectAll: "Select All",
  window: "Window",
  minimize: "Minimize",
  zoom: "Zoom",
  closeWindow: "Close Window",
};

const SECTIONS = [
  { id: "help", title: "Help" },
  { id: "file", title: "&File" },
  ["edit", "Edit"],
];

const COMMANDS = [
  ["e2e.settings", "Settings", "app", null],
  { id: "e2e.ping", title: "Ping", menu: "file", accelerator: "CmdOrCtrl+Shift+P" },
  { id: "e2e.never", title: "Never", menu: "file", accelerator: null, enabled: false },
  { id: "e2e.finish-late", title: "Finish Late", menu: "file", enabled: null },
  { id: "e2e.finish-quit", title: "Finish Quit", menu: "file", accelerator: "Hyper+K" },
  { id: "e2e.pong", title: "Rock && Roll", menu: "help" },
];

async function installMenu() {
  try {
    const value = await bridge.invoke("menu_install", {
      sections: SECTIONS,
      commands: COMMANDS,
      labels: LABELS,
    });
    await log(value === null ? "PASS menu installed" : `FAIL menu_install answered ${JSON.stringify(value)}`);
  } catch (error) {
    await log(`FAIL menu_install rejected ${JSON.stringify(error)}`);
  }
  // A bar that cannot be read is refused whole; the installed one stays.
  const { zoom, ...withoutZoom } = LABELS;
  try {
    await bridge.invoke("menu_install", { sections: [], commands: [], labels: withoutZoom });
    await log("FAIL menu_install took labels without zoom");
  } catch (error) {
    const named = typeof error === "string" && error.includes("missing field `zoom`");
    await log(named ? "PASS labels without zoom refused" : `FAIL labels without zoom: ${JSON.stringify(error)}`);
  }
}

// The main window in the quit-guard run: the first quit is answered no, the
// second is acknowledged and answered yes once the menu says so.
async function guardMain() {
  let quitFlushes = 0;
  let held = null;
  await listen(
    "exit-guard:flush",
    async ({ payload }) => {
      ack(payload.token);
      await log(`FLUSH ${me} ${payload.token} ${payload.reason}`);
      if (payload.reason !== "quit") {
        await answer(payload.token, true);
      } else if (++quitFlushes === 1) {
        await answer(payload.token, false);
      } else {
        held = payload.token;
        await log(`HOLDING ${me} ${payload.token}`);
      }
    },
    true,
  );
  await listen("menu-command", async ({ payload }) => {
    await log(`MENU ${me} ${payload}`);
    if (payload === "e2e.finish-quit" && held !== null) {
      const token = held;
      held = null;
      await answer(token, true);
    }
  });
  await installMenu();
  for (const vault of ["late", "silent", "refuse", "reload"]) {
    try {
      await bridge.invoke("window_open_vault", { vault });
    } catch (error) {
      await log(`FAIL window_open_vault ${vault}: ${JSON.stringify(error)}`);
    }
  }
  await log(`READY ${me} main`);
}

// A vault window of the quit-guard run.
async function guardVault() {
  let refusals = 0;
  let held = null;
  await listen(
    "exit-guard:flush",
    async ({ payload }) => {
      if (role !== "silent")
        ack(payload.token);
      await log(`FLUSH ${me} ${payload.token} ${payload.reason}`);
      if (role === "late") {
        held = payload.token;
        await log(`HOLDING ${me} ${payload.token}`);
      } else if (role === "refuse") {
        await answer(payload.token, ++refusals > 1);
      } else if (role === "watcher") {
        await log(`HOLDING ${me} ${payload.token}`);
      } else if (role === "reload") {
        // Acknowledged, then the page goes: its answer will never come.
        await log(`RELOADING ${me} ${payload.token}`);
        location.reload();
      }
    },
    true,
  );
  await listen("menu-command", async ({ payload }) => {
    await log(`MENU ${me} ${payload}`);
    if (payload === "e2e.finish-late" && held !== null) {
      const token = held;
      held = null;
      await answer(token, true);
    }
  });
  if (role === "watcher") {
    await listen("reader:opened", async ({ payload }) => {
      await log(`EVENT ${me} reader:opened ${JSON.stringify(payload)}`);
    });
  }
  await log(`READY ${me} ${role}`);
}

// The main window in the opened-files run: takes the queue when ready and on
// every "reader:opened", and reads each file back by its id. It also installs
// the menu and opens a watching vault window for the part of the run after
// the main window has been closed.
async function openedMain() {
  await listen(
    "exit-guard:flush",
    async ({ payload }) => {
      ack(payload.token);
      await log(`FLUSH ${me} ${payload.token} ${payload.reason}`);
      await answer(payload.token, true);
    },
    true,
  );
  const pull = async () => {
    let items = [];
    try {
      items = await bridge.invoke("opened_pending");
    } catch (error) {
      await log(`FAIL opened_pending rejected ${JSON.stringify(error)}`);
    }
    await log(`PENDING ${JSON.stringify(items)}`);
    for (const item of items) {
      const again = await bridge.invoke("opened_file_read", { id: item.reader.id });
      const same = JSON.stringify(again) === JSON.stringify(item.reader);
      await log(`READ ${item.reader.id} ${same ? "same" : JSON.stringify(again)}`);
    }
  };
  await listen("reader:opened", async ({ payload }) => {
    await log(`EVENT ${me} reader:opened ${JSON.stringify(payload)}`);
    await pull();
  });
  await pull();
  await installMenu();
  await bridge.invoke("window_open_vault", { vault: "watcher" });
  await log(`READY ${me} main`);
}

// The main window in the session-end run: the first quit is answered no,
// every later one yes.
async function sessionMain() {
  let quits = 0;
  await listen(
    "exit-guard:flush",
    async ({ payload }) => {
      ack(payload.token);
      await log(`FLUSH ${me} ${payload.token} ${payload.reason}`);
      await answer(payload.token, payload.reason !== "quit" || ++quits > 1);
    },
    true,
  );
  await log(`READY ${me} main`);
}

// The main window in the restart run. The first restart is answered no; the
// second is acknowledged, and the note is saved 3 s later (past the deadline
// for acknowledgements) before the answer yes. The page of the restarted
// process finds the note and answers every later flush yes.
async function restartMain() {
  let saved = null;
  try {
    saved = await bridge.invoke("fs_read_text", { vault: VAULT, path: "restart-note.md" });
  } catch {
    saved = null;
  }
  let flushes = 0;
  const restart = async () => {
    try {
      const value = await bridge.invoke("plugin:process|restart");
      await log(`RESTART ${me} ${JSON.stringify(value)}`);
    } catch (error) {
      await log(`FAIL plugin:process|restart rejected ${JSON.stringify(error)}`);
    }
  };
  await listen(
    "exit-guard:flush",
    async ({ payload }) => {
      ack(payload.token);
      await log(`FLUSH ${me} ${payload.token} ${payload.reason}`);
      if (saved !== null) {
        await answer(payload.token, true);
      } else if (++flushes === 1) {
        await answer(payload.token, false);
        await restart();
      } else {
        await log(`HOLDING ${me} ${payload.token}`);
        await new Promise((resolve) => setTimeout(resolve, 3000));
        await bridge.invoke("fs_write_text", {
          vault: VAULT,
          path: "restart-note.md",
          contents: "saved late\n",
        });
        await answer(payload.token, true);
      }
    },
    true,
  );
  if (saved !== null) {
    await log(`RESTARTED ${me} ${JSON.stringify(saved)}`);
    await log(`READY ${me} main`);
    return;
  }
  await log(`READY ${me} main`);
  await restart();
}

async function start() {
  if (role !== "main") {
    await guardVault();
    return;
  }
  let mode = null;
  try {
    mode = (await bridge.invoke("fs_read_text", { vault: VAULT, path: "e2e-mode.txt" })).trim();
  } catch (error) {
    await log(`FAIL reading the mode: ${JSON.stringify(error)}`);
    return;
  }
  if (mode === "guard") {
    await guardMain();
  } else if (mode === "opened") {
    await openedMain();
  } else if (mode === "session") {
    await sessionMain();
  } else if (mode === "restart") {
    await restartMain();
  } else {
    await log(`FAIL unknown mode ${JSON.stringify(mode)}`);
  }
}

start().catch((error) => log(`FAIL page threw ${error} ${error && error.stack}`));
