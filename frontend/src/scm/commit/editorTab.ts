// The commit message written in a tab of its own: the tab starts with the
// template; accepting it gives its text back, closing it gives nothing. The
// text outlives a switch to another tab (only the active tab is drawn).
import { t } from "../../i18n";
import { viewPath } from "../../workspace/layout";
import type { Workspace } from "../../workspace/workspace";
import { TAB_KINDS } from "../tabs";

interface Request {
  text: string;
  resolve(text: string | null): void;
}

const requests = new Map<string, Request>();
let counter = 0;

export function messageRequest(key: string): Request | undefined {
  return requests.get(key);
}

function shown(workspace: Workspace, path: string): boolean {
  return workspace.layout.get().groups.some((g) => g.tabs.some((tab) => tab.path === path));
}

export function editMessageInTab(workspace: Workspace, template: string): Promise<string | null> {
  const key = `message:${++counter}`;
  const path = viewPath(key);
  return new Promise((resolve) => {
    let stop = () => {};
    const finish = (text: string | null) => {
      if (!requests.has(key)) return;
      requests.delete(key);
      stop();
      resolve(text);
    };
    requests.set(key, { text: template, resolve: finish });
    workspace.openView(key, { kind: TAB_KINDS.message, title: t("scm.commit.messageTab"), data: { key } }, { permanent: true });
    stop = workspace.layout.subscribe(() => {
      if (!shown(workspace, path)) finish(null);
    });
  });
}

// The tab's answer: its text (accepted) or null (cancelled); the tab closes.
export function answerMessage(workspace: Workspace, key: string, accepted: boolean): void {
  const request = requests.get(key);
  if (request === undefined) return;
  request.resolve(accepted ? request.text : null);
  const path = viewPath(key);
  const layout = workspace.layout.get();
  layout.groups.forEach((g, group) => {
    const tab = g.tabs.findIndex((tb) => tb.path === path);
    if (tab >= 0) workspace.closeTab(group, tab);
  });
}
