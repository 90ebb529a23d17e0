// "Show Git Output": the window's Git call log in a code block, updated as
// each call is logged, kept scrolled to the end while it is there.
import { useLayoutEffect, useRef, useSyncExternalStore } from "react";
import { gitLog } from "../../git/log";
import { t } from "../../i18n";

export function OutputView() {
  const lines = useSyncExternalStore(gitLog.subscribe.bind(gitLog), () => gitLog.snapshot());
  const block = useRef<HTMLPreElement>(null);
  const atEnd = useRef(true);
  useLayoutEffect(() => {
    const element = block.current;
    if (element !== null && atEnd.current) element.scrollTop = element.scrollHeight;
  }, [lines]);
  return (
    <div className="tw-diff tw-git-output" data-view="output">
      <div className="tw-diff-toolbar">
        <span className="tw-diff-path">{t("scm.output.title")}</span>
        <span className="tw-diff-badge">{t("scm.diff.readOnly")}</span>
      </div>
      <pre
        ref={block}
        className="tw-code-block tw-git-output-lines"
        data-lines={lines.length}
        onScroll={(e) => {
          const el = e.currentTarget;
          atEnd.current = el.scrollTop + el.clientHeight >= el.scrollHeight - 4;
        }}
      >
        <code>{lines.length === 0 ? t("scm.output.empty") : lines.join("\n")}</code>
      </pre>
    </div>
  );
}
