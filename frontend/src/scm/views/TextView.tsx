// A file's text at a revision, read-only (the "Open File (HEAD)" tab).
import { useEffect, useRef } from "react";
import { t } from "../../i18n";
import { isMarkdown } from "../../vault/model/layout";
import type { TabViewProps } from "../../workspace/tabViews";
import type { TextViewData } from "../tabs";

export function TextView({ tab }: TabViewProps) {
  const data = tab.view.data as TextViewData;
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let destroy = () => {};
    let cancelled = false;
    void import("../textEditors").then((module) => {
      if (cancelled || host.current === null) return;
      const view = module.createTextViewer(host.current, data.text, isMarkdown(data.path), tab.view.title);
      destroy = () => view.destroy();
    });
    return () => {
      cancelled = true;
      destroy();
    };
  }, [data, tab.view.title]);
  return (
    <div className="tw-diff" data-view="text" data-path={data.path}>
      <div className="tw-diff-toolbar">
        <span className="tw-diff-path">{data.path}</span>
        <span className="tw-diff-badge">{t("scm.diff.readOnly")}</span>
      </div>
      <div className="tw-diff-editors" ref={host} />
    </div>
  );
}
