// The menu's source-control commands, as functions the command registry
// calls: why each is disabled (no reason: enabled) and what it does.
import { t } from "../i18n";
import type { Workspace } from "../workspace/workspace";
import { initialize } from "./actions";
import { scmOf } from "./context";

export function showSourceControl(workspace: Workspace): void {
  workspace.showSourceControl();
}

export function initializeRepositoryReason(workspace: Workspace): string | null {
  return scmOf(workspace).repository.state.get().isRepository ? t("scm.alreadyRepository") : null;
}

export async function initializeRepository(workspace: Workspace): Promise<void> {
  const reason = initializeRepositoryReason(workspace);
  if (reason !== null) return workspace.notify("info", reason);
  await initialize(scmOf(workspace));
}
