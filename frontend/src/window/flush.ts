// The flush before a window closes, the application quits, the language
// changes or an update relaunches: the vault workspace registers a handler
// that saves what is pending and names what it could not save; the user then
// decides whether to go on. Without a handler (no vault shown) the answer is
// yes at once.
import { message } from "../bridge";
import { type TextKey, t } from "../i18n";

export type FlushReason = "quit" | "close" | "language" | "update";

export interface FlushFailure {
  readonly title: string;
  readonly text: string;
}

export type FlushHandler = (reason: FlushReason) => Promise<readonly FlushFailure[]>;

let handler: FlushHandler | null = null;

// Registers the window's flush handler; returns its removal.
export function setFlushHandler(next: FlushHandler): () => void {
  handler = next;
  return () => {
    if (handler === next) handler = null;
  };
}

export function flushHandler(): FlushHandler | null {
  return handler;
}

const WORDING: Record<FlushReason, { detail: TextKey; proceed: TextKey }> = {
  quit: { detail: "pendingWrites.quitDetail", proceed: "pendingWrites.quitAnyway" },
  close: { detail: "pendingWrites.closeDetail", proceed: "pendingWrites.closeAnyway" },
  language: { detail: "pendingWrites.languageDetail", proceed: "pendingWrites.changeLanguageAnyway" },
  update: { detail: "pendingWrites.updateDetail", proceed: "pendingWrites.relaunchAnyway" },
};

export interface FlushQuestion {
  readonly title: string;
  readonly message: string;
  readonly detail: string;
  readonly proceed: string;
  readonly cancel: string;
}

export function flushQuestion(reason: FlushReason, failures: readonly FlushFailure[]): FlushQuestion {
  const [first] = failures;
  const several = failures.length > 1;
  return {
    title: several
      ? t("pendingWrites.notesNotSaved", { total: failures.length })
      : t("pendingWrites.noteNotSaved", { title: first?.title ?? "" }),
    message: several ? failures.map((f) => `${f.title}: ${f.text}`).join(" ") : (first?.text ?? ""),
    detail: t(WORDING[reason].detail),
    proceed: t(WORDING[reason].proceed),
    cancel: t("pendingWrites.cancel"),
  };
}

// Asks with a native message box; true when the user chose to go on.
export async function askNative(question: FlushQuestion): Promise<boolean> {
  const answer = await message(`${question.message}\n\n${question.detail}`, {
    title: question.title,
    kind: "warning",
    buttons: { ok: question.proceed, cancel: question.cancel },
  });
  return answer === question.proceed;
}

// Runs the handler and asks when something could not be saved. A handler
// that throws is the caller's to report.
export async function flushAndAsk(
  reason: FlushReason,
  ask: (question: FlushQuestion) => Promise<boolean> = askNative,
): Promise<boolean> {
  const current = handler;
  if (current === null) return true;
  const failures = await current(reason);
  if (failures.length === 0) return true;
  return ask(flushQuestion(reason, failures));
}
