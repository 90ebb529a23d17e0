// The commit message box and its actions: Ctrl+Enter commits; Alt+Up and
// Alt+Down walk the vault's earlier messages; lines over the settings'
// lengths are flagged while "gitInputValidation" is on; the menu holds the
// other ways to commit and "Undo Last Commit".
import { type KeyboardEvent, type MouseEvent, useState } from "react";
import { t } from "../i18n";
import { useStore } from "../window/store";
import { ContextMenu, type MenuRequest } from "../workspace/ContextMenu";
import { type CommitRequest, commit } from "./commit/commit";
import { lineWarnings } from "./commit/message";
import { undoLastCommit } from "./commit/undo";
import type { Scm } from "./context";
import { readCommitHistory } from "./settings";

export function CommitBox({ scm, branch }: { scm: Scm; branch: string | null }) {
  const view = useStore(scm.view);
  const repository = useStore(scm.repository.state);
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [recall, setRecall] = useState(-1);
  const busy = repository.busy > 0;
  const settings = view.settings;
  const warnings = settings.gitInputValidation ? lineWarnings(view.message, settings.gitInputValidationSubjectLength, settings.gitInputValidationLength) : [];
  const run = (request: CommitRequest = {}) => void commit(scm, request);

  const keys = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      return run();
    }
    if (!event.altKey || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    event.preventDefault();
    const history = readCommitHistory(scm.vault);
    const next = Math.max(-1, Math.min(history.length - 1, recall + (event.key === "ArrowUp" ? 1 : -1)));
    setRecall(next);
    scm.change({ message: next < 0 ? "" : history[next] });
  };

  const more = (event: MouseEvent) => {
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const item = (id: string, label: string, request: CommitRequest) => ({ id, label, run: () => run(request) });
    setMenu({
      x: box.left,
      y: box.bottom,
      items: [
        item("commitStaged", t("scm.commit.staged"), {}),
        item("commitAll", t("scm.commit.all"), { all: true }),
        item("commitAndPush", t("scm.commit.andPush"), { then: "push" }),
        item("commitAndSync", t("scm.commit.andSync"), { then: "sync" }),
        item("commitAmend", t("scm.commit.amend"), { amend: true }),
        item("commitSignedOff", t("scm.commit.signedOff"), { signOff: true }),
        item("commitAllSignedOff", t("scm.commit.allSignedOff"), { all: true, signOff: true }),
        item("commitEmpty", t("scm.commit.empty"), { empty: true }),
        { id: "undoLastCommit", label: t("scm.undo.action"), run: () => void undoLastCommit(scm) },
      ],
    });
  };

  return (
    <div className="tw-commit-box">
      <textarea
        className="tw-commit-message"
        data-field="commit-message"
        rows={Math.min(8, Math.max(2, view.message.split("\n").length))}
        value={view.message}
        placeholder={t("scm.commit.placeholder", { branch: branch ?? "HEAD" })}
        aria-label={t("scm.commit.messageLabel")}
        aria-invalid={warnings.length > 0}
        onChange={(e) => {
          setRecall(-1);
          scm.change({ message: e.target.value });
        }}
        onKeyDown={keys}
      />
      {warnings.map((w) => (
        <p key={w.line} className="tw-commit-warning" role="status" data-line={w.line}>
          {t(w.line === 1 ? "scm.commit.subjectTooLong" : "scm.commit.lineTooLong", { line: w.line, length: w.length, limit: w.limit })}
        </p>
      ))}
      <div className="tw-commit-actions">
        <button type="button" className="tw-button tw-button-primary tw-commit-button" data-action="commit" disabled={busy} onClick={() => run()}>
          {t("scm.commit.action")}
        </button>
        <button type="button" className="tw-button tw-commit-more" data-action="commitMenu" aria-label={t("scm.commit.more")} disabled={busy} onClick={more}>
          ▾
        </button>
      </div>
      {menu !== null && <ContextMenu request={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}
