// When a command is enabled: exactly when the rule below gives no reason.
// The rule reads a snapshot of the window (./context makes it from the
// workspace); the reasons are checked in this order and the first that
// applies is the one shown.
import { t } from "../i18n";
import { type CommandId, definitionOf } from "./definitions";

export interface CommandContext {
  readonly vault: boolean;
  // Inside the desktop host every "needs the desktop app" reason is absent.
  readonly desktop: boolean;
  // The addresses and the sign-in this build was given; an empty one
  // disables the item that needs it.
  readonly links: { readonly support: string; readonly releaseNotes: string; readonly contact: string; readonly githubClientId: string };
  // The active document: a note, a read-only diff, the Reader's file in
  // front, some other view in a tab, or nothing.
  readonly active: "note" | "readOnlyDiff" | "readerFile" | "view" | null;
  readonly tabCount: number; // in the active group
  readonly textShown: boolean; // a note or a Reader file whose text the note commands can take
  readonly editorHasFind: boolean;
  readonly focusedItem: boolean; // a selected item, or the open note
  readonly trashTargets: readonly string[];
  readonly attachmentsOnly: boolean; // every trash target lies in an attachment folder
  readonly split: "ok" | "threePanes" | "emptyPane";
  readonly primaryGroup: boolean;
  readonly area: "editor" | "reader" | "both" | "trash" | "graph" | "scm";
  readonly isRepository: boolean;
  // The theme, for paper mode: null when the page cannot change it.
  readonly theme: { readonly name: string; readonly dark: boolean } | null;
}

export const NO_VAULT: CommandContext = {
  vault: false,
  desktop: true,
  links: { support: "", releaseNotes: "", contact: "", githubClientId: "" },
  active: null,
  tabCount: 0,
  textShown: false,
  editorHasFind: false,
  focusedItem: false,
  trashTargets: [],
  attachmentsOnly: false,
  split: "emptyPane",
  primaryGroup: true,
  area: "editor",
  isRepository: false,
  theme: null,
};

const WITHOUT_VAULT: ReadonlySet<CommandId> = new Set(["openVault", "cloneRepository"]);

const noteOpen = (c: CommandContext) => c.active === "note";

export function reasonFor(id: CommandId, c: CommandContext): string | null {
  const section = definitionOf(id).section;
  if (!c.vault && !WITHOUT_VAULT.has(id) && section !== "help") return t("commandReasons.openVault");
  switch (id) {
    case "checkForUpdates":
      return c.desktop ? null : t("commandReasons.updatesNeedDesktop");
    case "helpSupport":
      if (!c.desktop) return t("commandReasons.linkNeedsDesktop");
      return c.links.support === "" ? t("commandReasons.noSupportPage") : null;
    case "helpReleaseNotes":
      if (!c.desktop) return t("commandReasons.linkNeedsDesktop");
      return c.links.releaseNotes === "" ? t("commandReasons.noReleaseNotes") : null;
    case "helpContact":
      return c.links.contact === "" ? t("commandReasons.noContact") : null;
    case "closeTab":
      return c.tabCount > 0 ? null : t("commands.noTab");
    case "saveNote":
      if (c.active === "note") return null;
      if (c.active === "readOnlyDiff") return t("commands.diffReadOnly");
      if (c.active === "readerFile") return t("reader.neverWritten");
      return t("commands.openNoteToSave");
    case "initializeRepository":
      if (!c.desktop) return t("commandReasons.gitNeedsDesktop");
      return c.isRepository ? t("scm.alreadyRepository") : null;
    case "cloneRepository":
      return c.desktop ? null : t("commandReasons.cloneNeedsDesktop");
    case "publishToGitHub":
      return c.links.githubClientId === "" ? t("commandReasons.noGitHubSignIn") : null;
    case "showBacklinks":
      return noteOpen(c) ? null : t("commandReasons.backlinksNeedNote");
    case "toggleInspector":
      return noteOpen(c) ? null : t("commandReasons.inspectorNeedsNote");
    case "showSourceControl":
      return c.desktop ? null : t("commandReasons.gitNeedsDesktop");
    case "openExternalFile":
      return c.desktop ? null : t("commandReasons.fileNeedsDesktop");
    case "exportNote":
      if (!c.desktop) return t("commandReasons.saveNeedsDesktop");
      return c.textShown ? null : t("commands.openNoteFirst");
    case "publishSite":
      return c.desktop ? null : t("commandReasons.publishNeedsDesktop");
    case "findInNote":
      if (c.active === null || c.active === "view") return t("commands.openNoteFirst");
      return c.editorHasFind ? null : t("commands.findInMarkdown");
    case "revealNote":
      if (!c.desktop) return t("commandReasons.revealNeedsDesktop");
      return c.focusedItem ? null : t("commands.openNoteFirst");
    case "copyMarkdown":
    case "copyHtml":
      return c.textShown ? null : t("commands.openNoteFirst");
    case "splitEditor":
      return c.split === "ok" ? null : t(c.split === "threePanes" ? "commands.threePanes" : "commands.emptyPane");
    case "toggleSplitOrientation":
      return c.area === "both" ? null : t("reader.turnOnBoth");
    case "closeGroup":
      return c.primaryGroup ? t("commands.primaryGroup") : null;
    case "togglePaperMode":
      if (c.theme === null) return t("commandReasons.hostSetsTheme");
      if (c.area === "graph") return t("commandReasons.paperNotInGraph");
      return c.theme.dark ? null : t("commandReasons.lightPage", { theme: c.theme.name });
    case "renameNote":
    case "toggleFavourite":
    case "togglePinned":
      return c.focusedItem ? null : t("commands.selectNoteFirst");
    case "moveToTrash":
      if (c.trashTargets.length === 0) return t("commands.selectNoteFirst");
      return c.attachmentsOnly ? t("commands.attachmentsStay") : null;
    case "nextTab":
    case "previousTab":
      return c.tabCount < 2 ? t("commands.oneTab") : null;
  }
  if (section === "format") return noteOpen(c) ? null : t("commands.openNoteToFormat");
  return null;
}

export function isEnabled(id: CommandId, context: CommandContext): boolean {
  return reasonFor(id, context) === null;
}
