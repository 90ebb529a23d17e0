// What the rich editor asks of the workspace around it.
export interface RichEditorContext {
  // The vault path of the note a link names (a title, a path, with or
  // without ".md"), or null when there is none.
  resolveNote(target: string): string | null;
  // The vault path of a file a link or picture names, relative to the note
  // or by name; null when there is none.
  resolveFile(target: string): string | null;
  openNote(path: string): void;
  openOutside(url: string): void;
  // A URL the page can fetch the vault file from.
  assetUrl(path: string): Promise<string>;
  // Pictures and files given to the editor (pasted, dropped): saved into
  // the vault, answered with the Markdown that links each.
  attachFiles(files: readonly File[]): Promise<string[]>;
  // Files copied in the file manager, imported the same way.
  attachClipboardFiles(): Promise<string[]>;
  // Tells the person what came of an action (a saved file, a failure).
  notify(kind: "info" | "error", text: string): void;
}
