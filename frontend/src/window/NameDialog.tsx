// A small in-page dialog asking for one name: Enter or the main button
// answers it, Escape or "Cancel" closes it.
import { type FormEvent, useEffect, useRef, useState } from "react";
import { t } from "../i18n";

export interface NameRequest {
  readonly title: string;
  readonly prompt?: string;
  readonly label: string;
  readonly initial: string;
  readonly confirm: string;
  answer(name: string): void;
}

export function NameDialog({ request, onClose }: { request: NameRequest; onClose(): void }) {
  const [name, setName] = useState(request.initial);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onClose();
    request.answer(name);
  };
  return (
    <div className="tw-dialog-backdrop" onKeyDown={(e) => e.key === "Escape" && onClose()}>
      <form className="tw-dialog" role="dialog" aria-modal="true" aria-labelledby="tw-dialog-title" onSubmit={submit}>
        <h2 id="tw-dialog-title" className="tw-dialog-title">
          {request.title}
        </h2>
        {request.prompt && <p className="tw-dialog-text">{request.prompt}</p>}
        <label className="tw-dialog-label">
          {request.label}
          <input ref={input} className="tw-dialog-input" value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <div className="tw-dialog-buttons">
          <button type="button" className="tw-button" onClick={onClose}>
            {t("picker.cancel")}
          </button>
          <button type="submit" className="tw-button tw-button-primary" disabled={name.trim() === ""}>
            {request.confirm}
          </button>
        </div>
      </form>
    </div>
  );
}
