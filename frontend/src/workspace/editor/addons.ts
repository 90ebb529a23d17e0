// What other areas add to the Markdown source editor of a note (source
// control's blame): each addon is attached when an editor is made and
// detached when it goes.
import type { EditorView } from "@codemirror/view";
import type { Workspace } from "../workspace";

export interface SourceEditorContext {
  readonly path: string;
  readonly workspace: Workspace;
}

export type SourceEditorAddon = (view: EditorView, context: SourceEditorContext) => () => void;

const addons: SourceEditorAddon[] = [];

export function registerSourceEditorAddon(addon: SourceEditorAddon): void {
  addons.push(addon);
}

export function attachSourceEditorAddons(view: EditorView, context: SourceEditorContext): () => void {
  const detach = addons.map((addon) => addon(view, context));
  return () => {
    for (const d of detach) d();
  };
}
