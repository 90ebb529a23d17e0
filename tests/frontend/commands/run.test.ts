// Running commands: the trace line, the formatting commands handed to the
// editor, the reason shown for a command this window would disable, the
// help items opened outside, "menu_install" only when something changed (and
// always on focus), and "menu-command" with known and unknown ids.
import { type CommandTarget } from "@src/commands/actions";
import { NO_VAULT, type CommandContext } from "@src/commands/enabled";
import { MenuInstaller, listenForMenuCommands } from "@src/commands/menu";
import { readRecent } from "@src/commands/recent";
import { runCommand } from "@src/commands/run";
import { Tracer, setTracer } from "@src/diagnostics/trace";
import { MockBridge, settle } from "@support/mockBridge";

const LINKS = { support: "https://example.org/help", releaseNotes: "https://example.org/notes", contact: "", githubClientId: "" };

function traced(): string[] {
  const lines: string[] = [];
  setTracer(new Tracer((batch) => lines.push(...batch), { now: () => 0, setTimeout: (run) => (run(), 0) }));
  return lines;
}

function targetWith(workspace: object | null): CommandTarget & { told: string[]; bars: string[] } {
  const told: string[] = [];
  const bars: string[] = [];
  return {
    workspace: workspace as never,
    links: LINKS,
    told,
    bars,
    tell: (kind, text) => told.push(`${kind}: ${text}`),
    openCommandBar: (text) => bars.push(text),
    openContactSheet: () => bars.push("contact"),
  };
}

const noteOpen: CommandContext = { ...NO_VAULT, links: LINKS, vault: true, active: "note", tabCount: 1, focusedItem: true, trashTargets: ["a.md"], split: "ok" };

afterEach(() => {
  setTracer(null);
  localStorage.clear();
});

describe("running a command", () => {
  it("hands a formatting command to the active editor and traces whether it claimed it", () => {
    const lines = traced();
    const commands: unknown[] = [];
    const workspace = { editorCommand: (command: unknown) => (commands.push(command), true) };
    runCommand("formatHeading2", targetWith(workspace), noteOpen, localStorage);
    runCommand("formatBold", targetWith(null), noteOpen, localStorage);
    expect(commands).toEqual([{ name: "heading", level: 2 }]);
    expect(lines).toEqual(["0.0 command.run id=formatHeading2 editor=heading claimed=true", "0.0 command.run id=formatBold editor=bold claimed=false"]);
    expect(readRecent(localStorage)).toEqual(["formatBold", "formatHeading2"]);
  });

  it("runs the action of an enabled command in its workspace", () => {
    const lines = traced();
    const calls: string[] = [];
    const workspace = { nextTab: () => calls.push("next"), newNote: () => calls.push("new") };
    runCommand("nextTab", targetWith(workspace), { ...noteOpen, tabCount: 2 }, localStorage);
    runCommand("newNote", targetWith(workspace), noteOpen, localStorage);
    expect(calls).toEqual(["next", "new"]);
    expect(lines[0]).toBe("0.0 command.run id=nextTab editor=- claimed=false");
  });

  it("shows the reason, and does nothing else, for a command this window disables", () => {
    const calls: string[] = [];
    const target = targetWith({ nextTab: () => calls.push("next") });
    runCommand("nextTab", target, noteOpen, localStorage);
    runCommand("helpContact", target, noteOpen, localStorage);
    expect(calls).toEqual([]);
    expect(target.told).toEqual(["error: Only one tab is open", "error: This build has no contact address"]);
    expect(readRecent(localStorage)).toEqual(["helpContact", "nextTab"]);
  });

  it("opens the help pages through the opener, and the command bar for the shortcuts", async () => {
    const bridge = new MockBridge();
    const target = targetWith(null);
    runCommand("helpReleaseNotes", target, NO_VAULT_WITH_LINKS, localStorage);
    runCommand("helpShortcuts", target, NO_VAULT_WITH_LINKS, localStorage);
    runCommand("commandBar", target, noteOpen, localStorage);
    await settle();
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://example.org/notes" }]);
    expect(target.bars).toEqual([">", ">"]);
  });

  it("says so when the page cannot be opened", async () => {
    new MockBridge().failing("plugin:opener|open_url", "Not allowed to open url x");
    const target = targetWith(null);
    runCommand("helpSupport", target, NO_VAULT_WITH_LINKS, localStorage);
    await settle();
    expect(target.told).toEqual(["error: The page could not be opened: Not allowed to open url x"]);
  });
});

const NO_VAULT_WITH_LINKS: CommandContext = { ...NO_VAULT, links: LINKS };

describe("the native menu", () => {
  it("installs the definition when it changes, and again on every focus", async () => {
    const bridge = new MockBridge();
    let context: CommandContext = NO_VAULT_WITH_LINKS;
    const installer = new MenuInstaller(() => context);
    installer.install();
    installer.install();
    context = noteOpen;
    installer.install();
    installer.install(true);
    await settle();
    const sent = bridge.callsOf("menu_install") as { commands: { id: string; enabled: boolean }[]; sections: unknown[]; labels: object }[];
    expect(sent).toHaveLength(3);
    expect(sent[0].commands).toHaveLength(62);
    expect(sent[0].sections).toHaveLength(8);
    expect(Object.keys(sent[0].labels)).toHaveLength(16);
    const enabled = (i: number) => sent[i].commands.filter((c) => c.enabled).map((c) => c.id);
    expect(enabled(0)).toEqual(["openVault", "cloneRepository", "helpSupport", "helpReleaseNotes", "helpShortcuts"]);
    expect(enabled(1)).toContain("newNote");
    expect(sent[2]).toEqual(sent[1]);
  });

  it("runs the command a menu-command names, after its trace line; other ids only give the line", async () => {
    const bridge = new MockBridge("vault-1");
    const lines = traced();
    const ran: string[] = [];
    await listenForMenuCommands((id) => ran.push(id));
    expect(bridge.listeners.map((l) => [l.event, l.target])).toEqual([["menu-command", { kind: "Any" }]]);
    bridge.emit("menu-command", "newNote");
    bridge.emit("menu-command", "noSuchCommand");
    bridge.emit("menu-command", 42);
    expect(ran).toEqual(["newNote"]);
    expect(lines).toEqual(["0.0 menu.command id=newNote known=true", "0.0 menu.command id=noSuchCommand known=false", "0.0 menu.command id=42 known=false"]);
  });
});
