// The finding commands' actions, and where they are wired in: until the
// window's command registry takes them, their shortcuts are answered here.
import { useEffect } from "react";
import type { Workspace } from "../workspace/workspace";
import { focusSearch, openLocalGraph, openSwitcher, showBacklinks, showGraph, toggleInspector } from "./actions";

export const FINDING_ACTIONS = {
  focusSearch,
  quickSwitcher: (workspace: Workspace) => openSwitcher(workspace),
  toggleInspector,
  showBacklinks,
  showGraph,
  openLocalGraph: (workspace: Workspace) => openLocalGraph(workspace),
} as const;

type FindingCommand = keyof typeof FINDING_ACTIONS;

// Control (or Command) with a key, and Shift where it says.
const SHORTCUTS: readonly { key: string; shift: boolean; id: FindingCommand }[] = [
  { key: "k", shift: false, id: "focusSearch" },
  { key: "o", shift: false, id: "quickSwitcher" },
  { key: "f", shift: true, id: "quickSwitcher" },
  { key: "5", shift: false, id: "showBacklinks" },
  { key: "4", shift: false, id: "showGraph" },
];

export function useFindingCommands(workspace: Workspace): void {
  useEffect(() => {
    const press = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      const shortcut = SHORTCUTS.find((s) => s.key === event.key.toLowerCase() && s.shift === event.shiftKey);
      if (shortcut === undefined) return;
      event.preventDefault();
      FINDING_ACTIONS[shortcut.id](workspace);
    };
    window.addEventListener("keydown", press);
    return () => window.removeEventListener("keydown", press);
  }, [workspace]);
}
