// The Reader's workspace commands: show it, open a file into it, and lay the
// editor and the Reader side by side or stacked.
import { errorText } from "../bridge";
import { t } from "../i18n";
import type { WorkspaceCommand } from "../workspace/commands";
import { pickReaderFile } from "./reader";

export const READER_COMMANDS: readonly WorkspaceCommand[] = [
  { id: "showOpenedFiles", shortcut: null, reason: () => null, run: (w) => w.showReader() },
  {
    id: "openExternalFile",
    shortcut: null,
    reason: () => null,
    run: (w) =>
      pickReaderFile().then(
        () => {},
        (error: unknown) => w.notify("error", errorText(error)),
      ),
  },
  {
    id: "toggleSplitOrientation",
    shortcut: null,
    reason: (w) => (w.view.get().area === "both" ? null : t("reader.turnOnBoth")),
    run: (w) => w.toggleSplitOrientation(),
  },
];
