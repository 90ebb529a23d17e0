// The commit message editor tab: the template to write in, "Commit" to
// accept it (or Ctrl+Enter), "Cancel" or closing the tab to give it up.
import { useEffect, useRef } from "react";
import { t } from "../../i18n";
import type { TabViewProps } from "../../workspace/tabViews";
import { answerMessage, messageRequest } from "../commit/editorTab";

export function MessageView({ workspace, tab }: TabViewProps) {
  const { key } = tab.view.data as { key: string };
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let destroy = () => {};
    let cancelled = false;
    void import("../textEditors").then((module) => {
      const request = messageRequest(key);
      if (cancelled || host.current === null || request === undefined) return;
      const view = module.createMessageEditor({
        parent: host.current,
        text: request.text,
        label: t("scm.commit.messageLabel"),
        onChange: (text) => {
          request.text = text;
        },
        onAccept: () => answerMessage(workspace, key, true),
      });
      destroy = () => view.destroy();
    });
    return () => {
      cancelled = true;
      destroy();
    };
  }, [key, workspace]);
  return (
    <div className="tw-diff tw-message-tab" data-view="message">
      <div className="tw-diff-toolbar">
        <span className="tw-diff-path">{t("scm.commit.messageHint")}</span>
        <span className="tw-diff-spacer" />
        <button type="button" className="tw-button tw-button-small" data-action="cancelMessage" onClick={() => answerMessage(workspace, key, false)}>
          {t("workspace.cancel")}
        </button>
        <button type="button" className="tw-button tw-button-primary tw-button-small" data-action="acceptMessage" onClick={() => answerMessage(workspace, key, true)}>
          {t("scm.commit.action")}
        </button>
      </div>
      <div className="tw-diff-editors tw-message-editor" ref={host} />
    </div>
  );
}
