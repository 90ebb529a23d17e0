// The 62 commands against the menu's table: section, en-US title and the
// accelerator sent, in menu order; the sections and labels sent beside them.
import { COMMANDS, type CommandDefinition } from "@src/commands/definitions";
import { NO_VAULT } from "@src/commands/enabled";
import { acceleratorOf } from "@src/commands/keys";
import { menuDefinition } from "@src/commands/menu";

// id, section, title (en-US), accelerator sent
const TABLE: readonly [string, string, string, string | null][] = [
  ["openSettings", "app", "Settings…", "CmdOrCtrl+,"],
  ["checkForUpdates", "app", "Check for Updates…", null],
  ["newNote", "file", "New Note", "CmdOrCtrl+N"],
  ["newBoard", "file", "New Board", "CmdOrCtrl+Shift+N"],
  ["newFolder", "file", "New Folder", null],
  ["openVault", "file", "Open Vault Folder…", null],
  ["initializeRepository", "file", "Initialize Git Repository", null],
  ["cloneRepository", "file", "Clone Git Repository…", null],
  ["publishToGitHub", "file", "Publish to GitHub", null],
  ["openExternalFile", "file", "Open File…", null],
  ["closeTab", "file", "Close Tab", "CmdOrCtrl+W"],
  ["saveNote", "file", "Save", "CmdOrCtrl+S"],
  ["exportNote", "file", "Export Note as HTML…", null],
  ["publishSite", "file", "Publish a Website…", null],
  ["focusSearch", "edit", "Search Tarnwick…", "CmdOrCtrl+K"],
  ["quickSwitcher", "edit", "Search All Notes…", "CmdOrCtrl+O"],
  ["commandBar", "edit", "Command Bar…", "CmdOrCtrl+Shift+P"],
  ["findInNote", "edit", "Find…", "CmdOrCtrl+F"],
  ["formatHeading1", "format", "Heading 1", null],
  ["formatHeading2", "format", "Heading 2", null],
  ["formatHeading3", "format", "Heading 3", null],
  ["formatHeading4", "format", "Heading 4", null],
  ["formatHeading5", "format", "Heading 5", null],
  ["formatHeading6", "format", "Heading 6", null],
  ["formatParagraph", "format", "No Heading", null],
  ["formatBold", "format", "Bold", "CmdOrCtrl+B"],
  ["formatItalic", "format", "Italics", "CmdOrCtrl+I"],
  ["formatStrikethrough", "format", "Strikethrough", null],
  ["formatCode", "format", "Code", null],
  ["formatQuote", "format", "Quote", null],
  ["formatCodeBlock", "format", "Code Block", null],
  ["formatBulletList", "format", "Bullet List", null],
  ["formatOrderedList", "format", "Numbered List", null],
  ["formatTaskList", "format", "Checklist", "CmdOrCtrl+L"],
  ["formatClear", "format", "Clear Formatting", null],
  ["toggleLibrary", "view", "Show or Hide Note List", "CmdOrCtrl+Alt+L"],
  ["toggleInspector", "view", "Show or Hide Inspector", null],
  ["showEditor", "view", "Editor", "CmdOrCtrl+1"],
  ["showBacklinks", "view", "Backlinks", "CmdOrCtrl+5"],
  ["showGraph", "view", "Knowledge Map", "CmdOrCtrl+4"],
  ["openLocalGraph", "view", "Open Local Graph", null],
  ["showOpenedFiles", "view", "Reader", null],
  ["showSourceControl", "view", "Source Control", null],
  ["splitEditor", "view", "Split Editor", "CmdOrCtrl+Backslash"],
  ["toggleSplitOrientation", "view", "Toggle Split Layout: Side by Side / Stacked", null],
  ["closeGroup", "view", "Close Editor Group", null],
  ["togglePaperMode", "view", "Paper Mode", "CmdOrCtrl+Alt+P"],
  ["editorStyleNormal", "view", "Normal Editor", null],
  ["editorStyleMarkdown", "view", "Markdown Editor", null],
  ["renameNote", "note", "Rename…", "CmdOrCtrl+Shift+Enter"],
  ["copyMarkdown", "note", "Copy as Markdown", null],
  ["copyHtml", "note", "Copy as HTML", null],
  ["revealNote", "note", "Reveal in File Manager", null], // the Linux name of "Reveal in Finder"
  ["toggleFavourite", "note", "Favorite", null],
  ["togglePinned", "note", "Pin", null],
  ["moveToTrash", "note", "Move to Trash", "CmdOrCtrl+Backspace"],
  ["nextTab", "go", "Next Tab", "CmdOrCtrl+Shift+BracketRight"],
  ["previousTab", "go", "Previous Tab", "CmdOrCtrl+Shift+BracketLeft"],
  ["helpSupport", "help", "Tarnwick Help", null],
  ["helpReleaseNotes", "help", "Release Notes", null],
  ["helpShortcuts", "help", "Keyboard Shortcuts", null],
  ["helpContact", "help", "Contact Us…", null],
];

describe("the menu definition", () => {
  const sent = menuDefinition(NO_VAULT);

  it("sends the 62 commands in the table's order, with their sections, titles and accelerators", () => {
    expect(TABLE).toHaveLength(62);
    expect(sent.commands.map((c) => [c.id, c.menu, c.title, c.accelerator])).toEqual(TABLE);
  });

  it("sends the 8 sections and the 16 labels", () => {
    expect(sent.sections).toEqual([
      { id: "app", title: "Tarnwick" },
      { id: "file", title: "File" },
      { id: "edit", title: "Edit" },
      { id: "format", title: "Format" },
      { id: "view", title: "View" },
      { id: "note", title: "Note" },
      { id: "go", title: "Go" },
      { id: "help", title: "Help" },
    ]);
    expect(sent.labels).toEqual({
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
    });
  });

  it("marks the editor chords and the page's own second shortcut", () => {
    expect(COMMANDS.filter((c) => "editorChord" in c && c.editorChord).map((c) => c.id)).toEqual(["findInNote", "formatBold", "formatItalic"]);
    const switcher: CommandDefinition = COMMANDS.find((c) => c.id === "quickSwitcher")!;
    expect(switcher.pageShortcuts?.map(acceleratorOf)).toEqual(["CmdOrCtrl+Shift+F"]);
  });

  it("finds Reveal in File Manager by its Linux name too", () => {
    expect(COMMANDS.find((c) => c.id === "revealNote")?.keywords).toContain("file manager");
  });
});
