// The workspace's questions, in the page: a yes-or-no question, or the pick
// of a folder. Escape or "Cancel" answers no.
import { useEffect, useRef, useState } from "react";
import { t } from "../i18n";
import type { Question } from "./workspace";

export function QuestionDialog({ question, vaultName, onClose }: { question: Question; vaultName: string; onClose(): void }) {
  const first = useRef<HTMLButtonElement>(null);
  const [folder, setFolder] = useState("");
  useEffect(() => first.current?.focus(), []);
  const cancel = () => {
    onClose();
    if (question.kind === "confirm") question.answer(false);
    else question.answer(null);
  };
  return (
    <div className="tw-dialog-backdrop" onKeyDown={(e) => e.key === "Escape" && cancel()}>
      <div className="tw-dialog" role="dialog" aria-modal="true" aria-labelledby="tw-question-title" data-question={question.kind}>
        <h2 id="tw-question-title" className="tw-dialog-title">
          {question.title}
        </h2>
        {question.kind === "confirm" ? (
          <p className="tw-dialog-text">{question.text}</p>
        ) : (
          <select className="tw-dialog-input tw-folder-pick" value={folder} onChange={(e) => setFolder(e.target.value)}>
            {question.folders.map((f) => (
              <option key={f} value={f}>
                {f === "" ? `${vaultName} — ${t("trash.root")}` : f}
              </option>
            ))}
          </select>
        )}
        <div className="tw-dialog-buttons">
          <button type="button" className="tw-button" data-action="cancel" onClick={cancel}>
            {t("workspace.cancel")}
          </button>
          <button
            ref={first}
            type="button"
            className="tw-button tw-button-primary"
            data-action="confirm"
            onClick={() => {
              onClose();
              if (question.kind === "confirm") question.answer(true);
              else question.answer(folder);
            }}
          >
            {question.kind === "confirm" ? question.confirm : t("trash.pick")}
          </button>
        </div>
      </div>
    </div>
  );
}
