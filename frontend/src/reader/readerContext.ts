// How the rich editor's rendering finds what a Reader file names: pictures
// beside the file, through `opened_file_asset_url`; outside links in the
// browser; nothing of a vault.
import { invoke, invokeQuietly } from "../bridge";
import type { RichEditorContext } from "../editor/rich/context";

export function readerContext(id: string, notify: RichEditorContext["notify"]): RichEditorContext {
  return {
    resolveNote: () => null,
    resolveFile: (target) => (target.trim() === "" ? null : target),
    openNote: () => {},
    openOutside: (url) => invokeQuietly("open_url", { url }),
    assetUrl: (destination) => invoke("opened_file_asset_url", { id, destination }),
    attachFiles: async () => [],
    attachClipboardFiles: async () => [],
    notify,
  };
}
