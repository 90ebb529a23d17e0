// The window's 62 commands as data: the menu section each sits in, its
// shortcut (and the further keys only the page answers), whether the editor
// keeps its keys while it has the focus, and the words the command bar also
// finds it by. The order is the menu's order within each section. What each
// command does is in ./actions, when it is enabled in ./enabled.

export const SECTION_IDS = ["app", "file", "edit", "format", "view", "note", "go", "help"] as const;
export type SectionId = (typeof SECTION_IDS)[number];

export interface Shortcut {
  readonly key: string; // lower case; "enter", "backspace", "\\", "[", "]", ","
  readonly command?: boolean;
  readonly shift?: boolean;
  readonly option?: boolean;
}

export interface CommandDefinition {
  readonly id: string;
  readonly section: SectionId;
  readonly shortcut: Shortcut | null;
  // Keys the page answers as well, never sent to the menu.
  readonly pageShortcuts?: readonly Shortcut[];
  // The editor answers these keys itself while it has the focus.
  readonly editorChord?: boolean;
  readonly keywords: readonly string[];
}

const cmd = (key: string, more: Omit<Shortcut, "key" | "command"> = {}): Shortcut => ({ key, command: true, ...more });

const define = <const Id extends string>(
  id: Id,
  section: SectionId,
  shortcut: Shortcut | null,
  keywords: readonly string[] = [],
  more: Pick<CommandDefinition, "pageShortcuts" | "editorChord"> = {},
) => ({ id, section, shortcut, keywords, ...more }) satisfies CommandDefinition;

const headings = [1, 2, 3, 4, 5, 6].map((level) =>
  define(`formatHeading${level as 1 | 2 | 3 | 4 | 5 | 6}`, "format", null, level === 1 ? ["h1", "title"] : [`h${level}`]),
);

export const COMMANDS = [
  define("openSettings", "app", cmd(","), ["preferences", "theme", "options"]),
  define("checkForUpdates", "app", null, ["update", "upgrade", "new version", "install", "latest"]),

  define("newNote", "file", cmd("n")),
  define("newBoard", "file", cmd("n", { shift: true }), ["kanban"]),
  define("newFolder", "file", null, ["notebook"]),
  define("openVault", "file", null),
  define("initializeRepository", "file", null, ["git", "init"]),
  define("cloneRepository", "file", null, ["git", "checkout", "download"]),
  define("publishToGitHub", "file", null, ["git", "github", "publish", "remote"]),
  define("openExternalFile", "file", null, ["markdown", "outside", "reader"]),
  define("closeTab", "file", cmd("w")),
  define("saveNote", "file", cmd("s"), ["write", "disk", "autosave"]),
  define("exportNote", "file", null, ["save as"]),
  define("publishSite", "file", null, ["static site", "github pages", "export"]),

  define("focusSearch", "edit", cmd("k"), ["search box", "find", "title bar", "quick"]),
  define("quickSwitcher", "edit", cmd("o"), ["go to", "open note", "find", "quick switcher", "global search", "advanced"], {
    pageShortcuts: [cmd("f", { shift: true })],
  }),
  define("commandBar", "edit", cmd("p", { shift: true }), ["palette", "commands"]),
  define("findInNote", "edit", cmd("f"), ["search in note", "replace", "find and replace"], { editorChord: true }),

  ...headings,
  define("formatParagraph", "format", null, ["paragraph", "body", "plain", "normal text"]),
  define("formatBold", "format", cmd("b"), ["strong"], { editorChord: true }),
  define("formatItalic", "format", cmd("i"), ["emphasis", "italic"], { editorChord: true }),
  define("formatStrikethrough", "format", null, ["strike", "crossed out", "deleted"]),
  define("formatCode", "format", null, ["inline code", "monospace"]),
  define("formatQuote", "format", null, ["blockquote", "citation"]),
  define("formatCodeBlock", "format", null, ["fence", "pre"]),
  define("formatBulletList", "format", null, ["unordered", "ul", "dash"]),
  define("formatOrderedList", "format", null, ["ordered", "ol"]),
  define("formatTaskList", "format", cmd("l"), ["task", "todo", "checkbox", "tick"]),
  define("formatClear", "format", null, ["remove", "plain", "strip"]),

  define("toggleLibrary", "view", cmd("l", { option: true }), ["sidebar", "panel"]),
  define("toggleInspector", "view", null, ["details"]),
  define("showEditor", "view", cmd("1")),
  define("showBacklinks", "view", cmd("5")),
  define("showGraph", "view", cmd("4"), ["graph"]),
  define("openLocalGraph", "view", null, ["graph", "local", "around", "neighbourhood"]),
  define("showOpenedFiles", "view", null),
  define("showSourceControl", "view", null, ["git"]),
  define("splitEditor", "view", cmd("\\"), ["pane", "group"]),
  define("toggleSplitOrientation", "view", null, ["vertical", "horizontal", "stack", "orientation"]),
  define("closeGroup", "view", null),
  define("togglePaperMode", "view", cmd("p", { option: true })),
  define("editorStyleNormal", "view", null, ["rich text", "wysiwyg"]),
  define("editorStyleMarkdown", "view", null, ["source"]),

  define("renameNote", "note", cmd("enter", { shift: true })),
  define("copyMarkdown", "note", null),
  define("copyHtml", "note", null, ["rich text"]),
  define("revealNote", "note", null, ["show in finder", "file manager", "file", "on disk", "folder"]),
  define("toggleFavourite", "note", null, ["star", "bookmark"]),
  define("togglePinned", "note", null, ["keep at top"]),
  define("moveToTrash", "note", cmd("backspace"), ["delete", "archive"]),

  define("nextTab", "go", cmd("]", { shift: true })),
  define("previousTab", "go", cmd("[", { shift: true })),

  define("helpSupport", "help", null, ["support", "docs", "documentation", "website"]),
  define("helpReleaseNotes", "help", null, ["changelog", "what's new", "version"]),
  define("helpShortcuts", "help", null, ["hotkeys", "chords", "keys"]),
  define("helpContact", "help", null, ["feedback", "bug", "report", "request", "support", "email"]),
] as const satisfies readonly CommandDefinition[];

export type CommandId = (typeof COMMANDS)[number]["id"];

const BY_ID: ReadonlyMap<string, CommandDefinition> = new Map(COMMANDS.map((c) => [c.id, c]));

export function isCommandId(id: unknown): id is CommandId {
  return typeof id === "string" && BY_ID.has(id);
}

export function definitionOf(id: CommandId): CommandDefinition {
  return BY_ID.get(id)!;
}

// The texts the native menu's standard items take, in the order it reads them.
export const LABEL_IDS = [
  "about",
  "services",
  "hide",
  "hideOthers",
  "showAll",
  "quit",
  "undo",
  "redo",
  "cut",
  "copy",
  "paste",
  "selectAll",
  "window",
  "minimize",
  "zoom",
  "closeWindow",
] as const;
export type LabelId = (typeof LABEL_IDS)[number];
