// Source control's questions in the page: a confirmation, a choice, a line
// of text, or the name and e-mail address Git commits with. Escape or
// "Cancel" answers no.
import { useEffect, useRef, useState } from "react";
import { t } from "../i18n";
import { useStore } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import { type PickItem, type ScmQuestion, scmOf } from "./context";

function cancel(question: ScmQuestion): void {
  if (question.kind === "confirm") question.answer(false);
  else question.answer(null);
}

const EMAIL = /^[^\s@<>]+@[^\s@<>]+$/;

// The entries whose label or detail holds the typed text, in their order.
function pickable(items: readonly PickItem[], filter: string): readonly PickItem[] {
  const wanted = filter.trim().toLowerCase();
  if (wanted === "") return items;
  return items.filter((i) => i.label.toLowerCase().includes(wanted) || (i.detail ?? "").toLowerCase().includes(wanted));
}

export function ScmDialog({ question }: { question: ScmQuestion }) {
  const first = useRef<HTMLInputElement & HTMLButtonElement>(null);
  const [text, setText] = useState(question.kind === "text" ? (question.value ?? "") : "");
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [tried, setTried] = useState(false);
  const [chosen, setChosen] = useState<readonly string[]>(question.kind === "refs" ? question.chosen : []);
  const [from, setFrom] = useState(question.kind === "compare" ? (question.refs[1]?.ref ?? "") : "");
  const [to, setTo] = useState(question.kind === "compare" ? (question.refs[0]?.ref ?? "") : "");
  useEffect(() => first.current?.focus(), []);
  const identityProblem = name.trim() === "" ? t("scm.identity.noName") : !EMAIL.test(email.trim()) ? t("scm.identity.badEmail") : null;
  const shown = question.kind === "pick" ? pickable(question.items, text) : [];
  const confirm = () => {
    if (question.kind === "confirm") question.answer(true);
    else if (question.kind === "pick") {
      if (shown.length > 0) question.answer(shown[0].id);
    }
    else if (question.kind === "text") question.answer(text);
    else if (question.kind === "refs") question.answer([...chosen]);
    else if (question.kind === "compare") question.answer({ from, to });
    else if (question.kind === "identity") {
      setTried(true);
      if (identityProblem === null) question.answer({ name: name.trim(), email: email.trim() });
    }
  };
  return (
    <div className="tw-dialog-backdrop" onKeyDown={(e) => e.key === "Escape" && cancel(question)}>
      <form
        className="tw-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="tw-scm-question"
        data-question={question.kind}
        onSubmit={(e) => {
          e.preventDefault();
          confirm();
        }}
      >
        <h2 id="tw-scm-question" className="tw-dialog-title">
          {question.title}
        </h2>
        {(question.kind === "confirm" || question.kind === "choice" || question.kind === "identity") && <p className="tw-dialog-text">{question.text}</p>}
        {question.kind === "refs" && (
          <ul className="tw-ref-choices">
            {question.refs.map((r) => (
              <li key={r.ref}>
                <label>
                  <input
                    type="checkbox"
                    data-ref={r.ref}
                    checked={chosen.includes(r.ref)}
                    onChange={(e) => setChosen(e.target.checked ? [...chosen, r.ref] : chosen.filter((c) => c !== r.ref))}
                  />{" "}
                  {r.label}
                </label>
              </li>
            ))}
          </ul>
        )}
        {question.kind === "compare" && (
          <>
            <label className="tw-dialog-label">
              {t("scm.graph.compareFrom")}
              <select className="tw-dialog-input" data-field="from" value={from} onChange={(e) => setFrom(e.target.value)}>
                {question.refs.map((r) => (
                  <option key={r.ref} value={r.ref}>
                    {r.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="tw-dialog-label">
              {t("scm.graph.compareTo")}
              <select className="tw-dialog-input" data-field="to" value={to} onChange={(e) => setTo(e.target.value)}>
                {[...question.refs, { ref: "WORKTREE", label: t("scm.diff.workingTree") }].map((r) => (
                  <option key={r.ref} value={r.ref}>
                    {r.label}
                  </option>
                ))}
              </select>
            </label>
          </>
        )}
        {question.kind === "text" && (
          <label className="tw-dialog-label">
            {question.label}
            <input
              ref={first}
              className="tw-dialog-input"
              data-field="text"
              type={question.secret ? "password" : "text"}
              autoComplete="off"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            {question.hint !== undefined && <span className="tw-dialog-hint">{question.hint}</span>}
          </label>
        )}
        {question.kind === "pick" && (
          <>
            <input
              ref={first}
              className="tw-dialog-input tw-pick-filter"
              data-field="filter"
              placeholder={question.placeholder}
              aria-label={question.placeholder}
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <ul className="tw-pick-list" role="listbox">
              {shown.map((item) => (
                <li key={item.id} role="option" aria-selected={false}>
                  <button type="button" className="tw-pick-item" data-pick={item.id} onClick={() => question.answer(item.id)}>
                    <span className="tw-pick-label">{item.label}</span>
                    {item.detail !== undefined && <span className="tw-pick-detail">{item.detail}</span>}
                  </button>
                </li>
              ))}
              {shown.length === 0 && <li className="tw-pick-none">{t("scm.pickNone")}</li>}
            </ul>
          </>
        )}
        {question.kind === "identity" && (
          <>
            <label className="tw-dialog-label">
              {t("scm.identity.name")}
              <input ref={first} className="tw-dialog-input" data-field="name" autoComplete="name" value={name} onChange={(e) => setName(e.target.value)} />
            </label>
            <label className="tw-dialog-label">
              {t("scm.identity.email")}
              <input className="tw-dialog-input" data-field="email" type="email" autoComplete="email" value={email} onChange={(e) => setEmail(e.target.value)} />
            </label>
            {tried && identityProblem !== null && <p className="tw-dialog-problem" role="alert">{identityProblem}</p>}
          </>
        )}
        <div className="tw-dialog-buttons">
          <button type="button" className="tw-button" data-action="cancel" onClick={() => cancel(question)}>
            {t("workspace.cancel")}
          </button>
          {question.kind === "pick" ? null : question.kind === "choice" ? (
            question.choices.map((choice, i) => (
              <button key={choice.id} ref={i === 0 ? first : undefined} type="button" className="tw-button" data-action={choice.id} onClick={() => question.answer(choice.id)}>
                {choice.label}
              </button>
            ))
          ) : (
            <button
              ref={question.kind === "confirm" ? first : undefined}
              type="submit"
              className={`tw-button ${question.kind === "confirm" && question.danger ? "tw-button-danger" : "tw-button-primary"}`}
              data-action="confirm"
            >
              {question.kind === "confirm" || question.kind === "text"
                ? question.confirm
                : question.kind === "identity"
                  ? t("scm.identity.save")
                  : question.kind === "refs"
                    ? t("scm.graph.showChosen")
                    : t("scm.graph.compare")}
            </button>
          )}
        </div>
      </form>
    </div>
  );
}

// The question source control is asking in this window, if any, over the
// whole workspace (it outlives a switch away from the source-control view).
export function ScmQuestions({ workspace }: { workspace: Workspace }) {
  const view = useStore(scmOf(workspace).view);
  return view.question === null ? null : <ScmDialog key={`${view.question.kind}:${view.question.title}`} question={view.question} />;
}
