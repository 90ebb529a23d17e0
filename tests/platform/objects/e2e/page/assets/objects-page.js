// The objects page: makes images, menus and a tray icon through the shell's
// plugin commands from inside the application, shows its menus as the menu
// bar and as the window's own bar, and writes one line per check to the
// diagnostic log ("PASS …" or "FAIL …"), "MENU {id}" for every chosen item
// and "READY" once the test may type the accelerators. Choosing the window
// bar's item pops the first menu up as a context menu.
const bridge = window.__TARNWICK__;

function log(...lines) {
  return bridge.invoke("debug_log", { lines });
}

async function check(name, run) {
  try {
    const outcome = await run();
    await log(outcome === true ? `PASS ${name}` : `FAIL ${name}: ${JSON.stringify(outcome)}`);
  } catch (error) {
    await log(`FAIL ${name}: threw ${JSON.stringify(error)}`);
  }
}

async function rejection(promise) {
  try {
    return { resolved: await promise };
  } catch (error) {
    return { rejected: error };
  }
}

// A 2 × 3 PNG: every row a red pixel, then a half-transparent green one.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEklEQVR4nGP4z8DwHwgbGDAYAI+aCnh4wdi1AAAAAElFTkSuQmCC";
const pngBytes = Array.from(atob(PNG), (c) => c.charCodeAt(0));
const menu = (command, args) => bridge.invoke(`plugin:menu|${command}`, args);

async function run() {
  const chosen = bridge.transformCallback(async (event) => {
    await log(`MENU ${event.payload}`);
    if (event.payload === "objects.check") {
      const checked = await menu("is_checked", { rid: checkRid });
      await log(`CHECKED ${checked}`);
    }
    if (event.payload === "objects.window") {
      // A context menu next: the test picks its first item with the keys.
      const shown = await rejection(menu("popup", { rid: objects, at: { x: 40, y: 40 } }));
      await log(`POPUP ${JSON.stringify(shown)}`);
    }
  });
  await bridge.invoke("plugin:event|listen", {
    event: "menu-command",
    target: { kind: "Any" },
    handler: chosen,
  });

  let image = 0;
  await check("image from PNG bytes", async () => {
    image = await bridge.invoke("plugin:image|from_bytes", { bytes: pngBytes });
    const size = await bridge.invoke("plugin:image|size", { rid: image });
    const rgba = await bridge.invoke("plugin:image|rgba", { rid: image });
    return (
      (size.width === 2 && size.height === 3 && rgba.slice(0, 8).join() === "255,0,0,255,0,255,0,128") ||
      { size, rgba }
    );
  });
  await check("image from a path outside the scope", async () => {
    const { rejected } = await rejection(bridge.invoke("plugin:image|from_path", { path: "/etc/hostname" }));
    return (typeof rejected === "string" && rejected.startsWith("not allowed to read")) || rejected;
  });
  await check("hostile image size", async () => {
    const { rejected } = await rejection(
      bridge.invoke("plugin:image|new", { rgba: [], width: 100000, height: 100000 }));
    return (typeof rejected === "string" && rejected.includes("too large")) || rejected;
  });

  const bar = (await menu("new", { kind: "Menu" })).rid;
  const objects = (await menu("new", { kind: "Submenu", options: { text: "&Objects" } })).rid;
  const ping = (await menu("new", {
    kind: "MenuItem",
    options: { id: "objects.ping", text: "Ping", accelerator: "Ctrl+Shift+K" },
  })).rid;
  const checkRid = (await menu("new", {
    kind: "Check",
    options: { id: "objects.check", text: "Wrap", accelerator: "Ctrl+Shift+L" },
  })).rid;
  const pictured = (await menu("new", { kind: "Icon", options: { id: "objects.icon", text: "Pic", icon: image } })).rid;
  const separator = (await menu("new", { kind: "Predefined", options: { item: "Separator" } })).rid;
  const copy = (await menu("new", { kind: "Predefined", options: { item: "Copy" } })).rid;
  await check("menu composed and set as the menu bar", async () => {
    await menu("append", { rid: objects, items: [ping, checkRid, separator, pictured, copy] });
    await menu("append", { rid: bar, items: [objects] });
    const items = await menu("items", { rid: objects });
    const reply = await menu("set_as_app_menu", { rid: bar });
    return (reply === null && items.map((i) => i.kind).join() === "MenuItem,Check,Predefined,Icon,Predefined") || items;
  });
  await check("a wrong kind is refused", async () => {
    const { rejected } = await rejection(menu("set_as_app_menu", { rid: image }));
    return rejected === `resource ${image} is an image, not a menu or menu item` || rejected;
  });

  const windowBar = (await menu("new", { kind: "Menu" })).rid;
  const local = (await menu("new", { kind: "Submenu", options: { text: "Local" } })).rid;
  const here = (await menu("new", {
    kind: "MenuItem",
    options: { id: "objects.window", text: "Here", accelerator: "Ctrl+Shift+J" },
  })).rid;
  await check("window menu", async () => {
    await menu("append", { rid: local, items: [here] });
    await menu("append", { rid: windowBar, items: [local] });
    return (await menu("set_as_window_menu", { rid: windowBar })) === null;
  });
  // The web view sits under the window's bar: its top is where the window's
  // height beyond the view's begins.
  await check("web view position under the window's bar", async () => {
    const at = await bridge.invoke("plugin:webview|webview_position");
    const bars = window.outerHeight - window.innerHeight;
    return (at.x === 0 && at.y > 0 && at.y === bars) || { at, bars };
  });
  await check("default menu", async () => {
    const made = await menu("create_default", {});
    const items = await menu("items", { rid: made.rid });
    return items.length === 3 || items;
  });

  await check("tray icon", async () => {
    const made = await bridge.invoke("plugin:tray|new", {
      options: { id: "objects.tray", icon: image, menu: bar, tooltip: "Objects" },
    });
    await bridge.invoke("plugin:tray|set_tooltip", { rid: made.rid, tooltip: "Still objects" });
    await bridge.invoke("plugin:tray|set_visible", { rid: made.rid, visible: true });
    const found = await bridge.invoke("plugin:tray|get_by_id", { id: "objects.tray" });
    await bridge.invoke("plugin:tray|remove_by_id", { id: "objects.tray" });
    const gone = await bridge.invoke("plugin:tray|get_by_id", { id: "objects.tray" });
    const plain = await bridge.invoke("plugin:tray|new", {});
    const closed = await bridge.invoke("plugin:resources|close", { rid: plain.rid });
    return (found === made.rid && gone === null && closed === null) || { made, found, gone };
  });
  await check("closed resource", async () => {
    await bridge.invoke("plugin:resources|close", { rid: copy });
    const { rejected } = await rejection(menu("text", { rid: copy }));
    return rejected === `resource ${copy} was closed` || rejected;
  });
  await log("READY");
}

run();
