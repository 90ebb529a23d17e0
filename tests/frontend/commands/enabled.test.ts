// The enabled rule: the reasons in their order, for windows without a vault,
// with and without a note, with three panes, a Reader file, a read-only diff,
// outside the desktop host and in builds without an address; and the
// snapshot that a workspace gives it.
import { commandContext } from "@src/commands/context";
import { COMMANDS, type CommandId } from "@src/commands/definitions";
import { type CommandContext, NO_VAULT, reasonFor } from "@src/commands/enabled";
import { provideTheme } from "@src/commands/providers";
import { reader } from "@src/reader/reader";
import * as layouts from "@src/workspace/layout";
import type { Layout } from "@src/workspace/layout";

const LINKS = { support: "https://example.org/help", releaseNotes: "https://example.org/notes", contact: "https://example.org/contact", githubClientId: "0123456789abcdef0123" };

const noVault: CommandContext = { ...NO_VAULT, links: LINKS };
const withVault: CommandContext = { ...noVault, vault: true };
const withNote: CommandContext = {
  ...withVault,
  active: "note",
  tabCount: 1,
  textShown: true,
  focusedItem: true,
  trashTargets: ["a.md"],
  split: "ok",
};

const enabledIn = (context: CommandContext) => COMMANDS.map((c) => c.id).filter((id) => reasonFor(id, context) === null);

describe("the enabled rule", () => {
  it("without a vault leaves only Open Vault Folder…, Clone Git Repository… and the help items", () => {
    expect(enabledIn(noVault)).toEqual(["openVault", "cloneRepository", "helpSupport", "helpReleaseNotes", "helpShortcuts", "helpContact"]);
    expect(reasonFor("newNote", noVault)).toBe("Open a vault first");
    expect(reasonFor("openSettings", noVault)).toBe("Open a vault first");
  });

  it.each<[string, CommandId, CommandContext, string | null]>([
    ["format without a note", "formatBold", withVault, "Open a note to format it"],
    ["format with a note", "formatHeading3", withNote, null],
    ["close a tab without one", "closeTab", withVault, "No tab is open"],
    ["save a note", "saveNote", withNote, null],
    ["save a read-only diff", "saveNote", { ...withNote, active: "readOnlyDiff" }, "This diff is read-only"],
    ["save a Reader file", "saveNote", { ...withVault, active: "readerFile", textShown: true }, "Files in the Reader are never written"],
    ["save nothing", "saveNote", withVault, "Open a note to save it"],
    ["save another view", "saveNote", { ...withVault, active: "view", tabCount: 1 }, "Open a note to save it"],
    ["initialise a repository", "initializeRepository", { ...withVault, isRepository: true }, "This vault is already a git repository"],
    ["backlinks without a note", "showBacklinks", withVault, "Open a note to see what links to it"],
    ["inspector without a note", "toggleInspector", withVault, "Open a note to inspect it"],
    ["inspector with a note", "toggleInspector", withNote, null],
    ["export without a note", "exportNote", withVault, "Open a note first"],
    ["copy a Reader file", "copyHtml", { ...withVault, active: "readerFile", textShown: true }, null],
    ["find in the rich editor", "findInNote", withNote, "Find is in the Markdown editor"],
    ["find in the Markdown editor", "findInNote", { ...withNote, editorHasFind: true }, null],
    ["find with nothing open", "findInNote", withVault, "Open a note first"],
    ["split three panes", "splitEditor", { ...withNote, split: "threePanes" }, "Already three panes"],
    ["split an empty pane", "splitEditor", { ...withNote, split: "emptyPane" }, "Open a note in this pane first"],
    ["split", "splitEditor", withNote, null],
    ["split layout without Both", "toggleSplitOrientation", withNote, "Turn on Both first"],
    ["split layout in Both", "toggleSplitOrientation", { ...withNote, area: "both" }, null],
    ["close the primary group", "closeGroup", withNote, "The document area never closes"],
    ["close a second group", "closeGroup", { ...withNote, primaryGroup: false }, null],
    ["rename nothing", "renameNote", withVault, "Select a note first"],
    ["pin a note", "togglePinned", withNote, null],
    ["trash nothing", "moveToTrash", withVault, "Select a note first"],
    ["trash attachments only", "moveToTrash", { ...withNote, trashTargets: ["Attachments/a.png"], attachmentsOnly: true }, "Files in an attachment folder cannot be moved to the Trash yet"],
    ["next tab with one tab", "nextTab", withNote, "Only one tab is open"],
    ["previous tab with two", "previousTab", { ...withNote, tabCount: 2 }, null],
    ["paper mode when the host sets the theme", "togglePaperMode", withNote, "The host sets the theme"],
    ["paper mode in the map", "togglePaperMode", { ...withNote, area: "graph", theme: { name: "Nocturne", dark: true } }, "Paper Mode is for the editor, not the graph"],
    ["paper mode in a light theme", "togglePaperMode", { ...withNote, theme: { name: "Daylight", dark: false } }, "Daylight already has a light page"],
    ["paper mode in a dark theme", "togglePaperMode", { ...withNote, theme: { name: "Nocturne", dark: true } }, null],
  ])("%s: %s", (_, id, context, reason) => {
    expect(reasonFor(id, context)).toBe(reason);
  });

  it.each<[CommandId, keyof typeof LINKS, string]>([
    ["helpReleaseNotes", "releaseNotes", "This build has no address for its release notes"],
    ["helpSupport", "support", "This build has no address for its help pages"],
    ["helpContact", "contact", "This build has no contact address"],
    ["publishToGitHub", "githubClientId", "This build has no GitHub sign-in"],
  ])("%s is disabled in a build without its %s", (id, setting, reason) => {
    expect(reasonFor(id, { ...withNote, links: { ...LINKS, [setting]: "" } })).toBe(reason);
    expect(reasonFor(id, withNote)).toBeNull();
  });

  it("outside the desktop host gives the desktop reasons first, and none inside it", () => {
    const page = { ...withVault, desktop: false };
    expect(
      (["checkForUpdates", "helpSupport", "initializeRepository", "cloneRepository", "showSourceControl", "openExternalFile", "exportNote", "publishSite", "revealNote"] as const).map(
        (id) => reasonFor(id, page),
      ),
    ).toEqual([
      "Updates are installed by the desktop app.",
      "Opening a link needs the desktop app",
      "Source control needs the desktop app",
      "Cloning needs the desktop app",
      "Source control needs the desktop app",
      "Opening a file needs the desktop app",
      "Saving a file needs the desktop app",
      "Publishing needs the desktop app",
      "Revealing a file needs the desktop app",
    ]);
    expect(reasonFor("exportNote", withVault)).toBe("Open a note first");
    expect(reasonFor("revealNote", withVault)).toBe("Open a note first");
  });
});

describe("the snapshot of a workspace", () => {
  const contextOf = (layout: Layout, selection: string[] = [], area = "editor", editor: object | null = {}) => {
    const workspace = {
      layout: { get: () => layout },
      view: { get: () => ({ area }) },
      session: { vault: { id: "v" }, documents: { get: () => undefined }, shown: { get: () => ({ opened: null }) } },
      trashTargets: () => (selection.length > 0 ? selection : [layouts.activeTab(layout)?.path].filter(Boolean)),
      focusedItem: () => selection[0] ?? layouts.activeTab(layout)?.path ?? null,
      activeEditor: () => (layouts.activeTab(layout) ? editor : null),
    };
    return commandContext(workspace as never, true);
  };
  const proper = { permanent: true, previewTabs: true };
  const one = layouts.openNote(layouts.emptyLayout, "a.md", proper);
  const two = layouts.openNote(one, "b.md", proper);
  const threeGroups = layouts.split(layouts.split(one));
  const diff = layouts.openNote(layouts.emptyLayout, layouts.viewPath("diff:a.md"), { ...proper, view: { kind: "diff", title: "a.md", readOnly: true } });

  it.each([
    ["splitEditor", layouts.emptyLayout, [], "Open a note in this pane first"],
    ["splitEditor", one, [], null],
    ["splitEditor", threeGroups, [], "Already three panes"],
    ["closeGroup", one, [], "The document area never closes"],
    ["closeGroup", threeGroups, [], null],
    ["nextTab", one, [], "Only one tab is open"],
    ["previousTab", two, [], null],
    ["closeTab", layouts.emptyLayout, [], "No tab is open"],
    ["saveNote", layouts.emptyLayout, [], "Open a note to save it"],
    ["saveNote", one, [], null],
    ["saveNote", diff, [], "This diff is read-only"],
    ["findInNote", layouts.emptyLayout, [], "Open a note first"],
    ["formatBold", one, [], null],
    ["renameNote", layouts.emptyLayout, [], "Select a note first"],
    ["togglePinned", layouts.emptyLayout, ["x.md"], null],
    ["moveToTrash", layouts.emptyLayout, [], "Select a note first"],
    ["moveToTrash", layouts.emptyLayout, ["Attachments/a.png", "attachments/b.png"], "Files in an attachment folder cannot be moved to the Trash yet"],
    ["moveToTrash", layouts.emptyLayout, ["Attachments/a.png", "x.md"], null],
  ] as const)("%s", (id, layout, selection, reason) => {
    expect(reasonFor(id, contextOf(layout, [...selection]))).toBe(reason);
  });

  it("the Markdown editor's find enables Find…", () => {
    expect(reasonFor("findInNote", contextOf(one, [], "editor", { openFind() {} }))).toBeNull();
  });

  it.each([
    ["toggleSplitOrientation", "editor", null, "Turn on Both first"],
    ["toggleSplitOrientation", "both", null, null],
    ["saveNote", "reader", { id: "r", fileName: "r.md", path: "/r.md", body: "", modifiedAt: 1 }, "Files in the Reader are never written"],
    ["saveNote", "reader", null, "Open a note to save it"],
    ["copyMarkdown", "reader", null, "Open a note first"],
    ["copyHtml", "reader", { id: "r", fileName: "r.md", path: "/r.md", body: "", modifiedAt: 1 }, null],
    ["exportNote", "reader", { id: "r", fileName: "r.md", path: "/r.md", body: "", modifiedAt: 1 }, null],
    ["exportNote", "editor", null, "Open a note first"],
  ] as const)("%s in the %s area", (id, area, file, reason) => {
    reader.set({ entries: file === null ? [] : [{ id: file.id, title: "r", path: file.path, state: "shown", file }], active: file?.id ?? null, forward: 0 });
    expect(reasonFor(id, contextOf(layouts.emptyLayout, [], area))).toBe(reason);
    reader.set({ entries: [], active: null, forward: 0 });
  });

  it("takes the theme that paper mode depends on from its provider", () => {
    provideTheme({ current: () => ({ name: "Cherry", dark: false }), subscribe: () => () => {} });
    expect(reasonFor("togglePaperMode", contextOf(one))).toBe("Cherry already has a light page");
    provideTheme({ current: () => null, subscribe: () => () => {} });
  });
});
