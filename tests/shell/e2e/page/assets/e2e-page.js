// The end-to-end page: drives the page bridge from inside the application and
// writes one line per check to the diagnostic log ("PASS …" or "FAIL …").
// The main window runs the command checks and opens two vault windows: one
// that takes part in the event check, one that tries two navigations.
const bridge = window.__TARNWICK__;
const params = new URLSearchParams(location.search);
const vault = params.get("vault");

function log(...lines) {
  return bridge.invoke("debug_log", { lines });
}

async function check(name, run) {
  try {
    const outcome = await run();
    await log(outcome === true ? `PASS ${name}` : `FAIL ${name}: ${JSON.stringify(outcome)}`);
  } catch (error) {
    await log(`FAIL ${name}: threw ${JSON.stringify(error)} ${error && error.stack}`);
  }
}

async function rejection(promise) {
  try {
    return { resolved: await promise };
  } catch (error) {
    return { rejected: error };
  }
}

async function listen(event, handler) {
  const id = bridge.transformCallback(handler);
  return bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id });
}

async function mainWindow() {
  await check("label", async () => bridge.label === "main" || bridge.label);
  await check("sync host_info", async () => {
    const info = await bridge.invoke("host_info");
    return (info.os === "linux" && info.version === "1.0.4") || info;
  });
  await check("async exit_guard_ack", async () => {
    const value = await bridge.invoke("exit_guard_ack", { token: 0 });
    return value === null || value;
  });
  await check("error record", async () => {
    const { rejected } = await rejection(
      bridge.invoke("fs_read_text", { vault: "no-such-vault", path: "note.md" }),
    );
    return (
      (typeof rejected === "object" &&
        Object.keys(rejected).join(",") === "kind,detail" &&
        typeof rejected.detail === "string") ||
      rejected
    );
  });
  await check("argument failure", async () => {
    const { rejected } = await rejection(bridge.invoke("window_open_vault", { vault: 5 }));
    return (typeof rejected === "string" && rejected.startsWith("invalid args `vault`")) || rejected;
  });
  await check("unknown command", async () => {
    const { rejected } = await rejection(bridge.invoke("no_such_command"));
    return rejected === "command no_such_command not found" || rejected;
  });
  await check("plugin command not granted", async () => {
    const { rejected } = await rejection(bridge.invoke("plugin:process|exit", { code: 0 }));
    return rejected === "Command plugin:process|exit not allowed by ACL" || rejected;
  });
  await check("plugin app version", async () => {
    const version = await bridge.invoke("plugin:app|version");
    return version === "1.0.4" || version;
  });
  await check("updater without a key", async () => {
    const { rejected } = await rejection(bridge.invoke("plugin:updater|check"));
    return (
      rejected ===
        "No update key is configured in this build, so updates cannot be checked or installed." ||
      rejected
    );
  });
  await check("updater ids are the shell's resource ids", async () => {
    const image = await bridge.invoke("plugin:image|new", { rgba: [1, 2, 3, 4], width: 1, height: 1 });
    const wrongKind = await rejection(bridge.invoke("plugin:updater|install", { rid: image }));
    const unknown = await rejection(bridge.invoke("plugin:updater|download", { rid: 4294967 }));
    await bridge.invoke("plugin:resources|close", { rid: image });
    return (
      (wrongKind.rejected === `resource ${image} is an image, not an update` &&
        unknown.rejected === "no resource with the id 4294967") || { wrongKind, unknown }
    );
  });
  await check("chrome_background", async () => {
    const value = await bridge.invoke("chrome_background", { red: 18, green: 18, blue: 20, dark: true });
    return value === null || value;
  });

  await dialogChecks();
  await monitorChecks();
  await policyChecks();

  let mainGotPing = false;
  await listen("e2e:ping", () => {
    mainGotPing = true;
  });
  await listen("e2e:vault-ready", async (record) => {
    await log(`PASS vault ready from ${record.payload.label}`);
    await bridge.invoke("plugin:event|emit_to", {
      target: { kind: "WebviewWindow", label: "vault-1" },
      event: "e2e:ping",
      payload: { n: 1 },
    });
    // This window asked for dark chrome before vault-1 opened; opening
    // another window changes neither, and each answers its own.
    await check("each window keeps its own chrome", async () => {
      const mine = await bridge.invoke("plugin:window|theme");
      const other = await bridge.invoke("plugin:window|theme", { label: "vault-1" });
      return (mine === "dark" && other === "light") || { mine, other };
    });
    setTimeout(async () => {
      await log(mainGotPing ? "FAIL main got the event for vault-1" : "PASS main did not get it");
      await bridge.invoke("window_open_vault", { vault: "foreign" });
    }, 700);
  });
  await check("window_open_vault", async () => {
    const value = await bridge.invoke("window_open_vault", { vault: "events" });
    return value === null || value;
  });
}

// The content security policy: on every response of the application scheme
// (a page, the boot page's fallback, a script); the page's own inline script
// ran by its hash, while an inline script without one, eval and a plugin
// object are refused, each reported as a violation.
async function policyChecks() {
  await check("policy header on every response", async () => {
    const policies = {};
    for (const path of ["/index.html", "/no/such/page", "/assets/e2e-page.js"]) {
      const response = await fetch(path);
      policies[path] = response.headers.get("content-security-policy");
    }
    const fine = Object.values(policies).every(
      (policy) =>
        typeof policy === "string" &&
        /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+;/.test(policy) &&
        ["object-src 'none'", "base-uri 'none'", "form-action 'none'", "frame-ancestors 'none'"]
          .every((directive) => policy.includes(directive)) &&
        !policy.includes("unsafe-eval"),
    );
    return fine || policies;
  });
  await check("boot script ran by its hash", async () => window.__bootScriptRan === true);
  await check("inline script without a hash refused", async () => {
    const violations = [];
    const record = (event) => violations.push(event.effectiveDirective);
    document.addEventListener("securitypolicyviolation", record);
    const script = document.createElement("script");
    script.textContent = "window.__injectedRan = true;";
    document.body.append(script);
    let evaluated = "no";
    try {
      evaluated = eval("'evaluated'");
    } catch (error) {
      evaluated = error instanceof EvalError ? "refused" : String(error);
    }
    let made = "no";
    try {
      made = new Function("return 'made'")();
    } catch (error) {
      made = error instanceof EvalError ? "refused" : String(error);
    }
    const object = document.createElement("object");
    object.data = "/assets/e2e-page.js";
    document.body.append(object);
    await new Promise((resolve) => setTimeout(resolve, 300));
    document.removeEventListener("securitypolicyviolation", record);
    const scriptRefused = violations.some((d) => d === "script-src" || d === "script-src-elem");
    return (
      (window.__injectedRan === undefined &&
        evaluated === "refused" &&
        made === "refused" &&
        scriptRefused &&
        violations.includes("object-src")) || { injected: window.__injectedRan, evaluated, made, violations }
    );
  });
}

// Xvfb has one screen of 1280x800 at scale 1; the test puts the pointer at
// 321,123 while it answers the dialogs.
async function monitorChecks() {
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const screen = {
    size: { width: 1280, height: 800 },
    position: { x: 0, y: 0 },
    scaleFactor: 1,
    workArea: { position: { x: 0, y: 0 }, size: { width: 1280, height: 800 } },
  };
  let all = [];
  await check("available_monitors", async () => {
    all = await bridge.invoke("plugin:window|available_monitors");
    if (!Array.isArray(all) || all.length !== 1) return all;
    const { name, ...rest } = all[0];
    return ((name === null || typeof name === "string") && same(rest, screen)) || all;
  });
  await check("primary_monitor", async () => {
    const primary = await bridge.invoke("plugin:window|primary_monitor");
    return same(primary, all[0]) || primary;
  });
  await check("current_monitor", async () => {
    const current = await bridge.invoke("plugin:window|current_monitor");
    return same(current, all[0]) || current;
  });
  await check("monitor_from_point", async () => {
    const inside = await bridge.invoke("plugin:window|monitor_from_point", { x: 1279, y: 799.5 });
    const right = await bridge.invoke("plugin:window|monitor_from_point", { x: 1280, y: 0 });
    const far = await bridge.invoke("plugin:window|monitor_from_point", { x: -5, y: 10 });
    return (same(inside, all[0]) && right === null && far === null) || { inside, right, far };
  });
  await check("monitor_from_point argument failure", async () => {
    const { rejected } = await rejection(bridge.invoke("plugin:window|monitor_from_point", { x: 1 }));
    return rejected === "invalid args `y` for command `monitor_from_point`: missing field `y`" || rejected;
  });
  await check("cursor_position", async () => {
    const position = await bridge.invoke("plugin:window|cursor_position");
    return same(position, { x: 321, y: 123 }) || position;
  });
}

// The test answers each box by its title: Return picks the default button,
// Escape closes the box. Two boxes open at once over the same window. The
// file choosers: one cancelled, one saving under the suggested name.
async function dialogChecks() {
  await check("dialog argument failure", async () => {
    const { rejected } = await rejection(
      bridge.invoke("plugin:dialog|message", { message: "m", kind: "fatal" }),
    );
    return (typeof rejected === "string" && rejected.startsWith("invalid args `kind`")) || rejected;
  });
  await check("dialog answered with Return", async () => {
    const answer = await bridge.invoke("plugin:dialog|message", {
      title: "E2E return",
      message: "Press Return.",
      buttons: "OkCancel",
    });
    return answer === "Ok" || answer;
  });
  await check("dialog closed with Escape", async () => {
    const answer = await bridge.invoke("plugin:dialog|message", {
      title: "E2E escape",
      message: "Press Escape.",
      kind: "warning",
      buttons: "YesNo",
    });
    return answer === "No" || answer;
  });
  await check("two dialogs at once", async () => {
    const answers = await Promise.all([
      bridge.invoke("plugin:dialog|message", {
        title: "E2E first",
        message: "Open beside another box.",
        kind: "error",
        buttons: { ok: "Quit Anyway", cancel: "Cancel" },
      }),
      bridge.invoke("plugin:dialog|message", {
        title: "E2E second",
        message: "Open beside another box.",
        buttons: { yes: "Save", no: "Discard", cancel: "Keep_Editing" },
      }),
    ]);
    // Both are dismissed with Escape: each answers its own cancel button.
    return (answers[0] === "Cancel" && answers[1] === "Keep_Editing") || answers;
  });
  await check("open dialog cancelled", async () => {
    const answer = await bridge.invoke("plugin:dialog|open", { title: "E2E open", multiple: true });
    return answer === null || answer;
  });
  await check("save dialog", async () => {
    const home = await bridge.invoke("plugin:path|resolve_directory", { directory: "home" });
    const answer = await bridge.invoke("plugin:dialog|save", {
      title: "E2E save",
      defaultPath: `${home}/picked.md`,
      filters: [{ name: "Markdown", extensions: ["md"] }],
    });
    return answer === `${home}/picked.md` || { answer, home };
  });
}

async function eventsWindow() {
  await listen("e2e:ping", async (record) => {
    await log(`PASS ${bridge.label} got ${record.event} ${JSON.stringify(record.payload)}`);
  });
  await bridge.invoke("plugin:event|emit_to", {
    target: { kind: "WebviewWindow", label: "main" },
    event: "e2e:vault-ready",
    payload: { label: bridge.label },
  });
}

function foreignWindow() {
  // A navigation the guard refuses (another port), then one it allows.
  location.assign("http://127.0.0.1:1421/blocked.html");
  setTimeout(() => location.assign("http://127.0.0.1:1420/foreign.html"), 800);
}

if (vault === null) {
  mainWindow();
} else if (vault === "events") {
  eventsWindow();
} else if (vault === "foreign") {
  foreignWindow();
}
