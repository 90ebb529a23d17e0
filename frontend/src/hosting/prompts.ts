// The questions and notices of the code-hosting flows, which run with or
// without a vault (cloning starts from the vault picker too): one question
// at a time, drawn by the source-control dialog, and one notice.
import type { ScmQuestion } from "../scm/context";
import { Store } from "../window/store";

export interface HostingNotice {
  readonly kind: "info" | "error";
  readonly text: string;
}

export interface HostingPrompts {
  ask<T>(make: (answer: (value: T) => void) => ScmQuestion): Promise<T>;
  notify(notice: HostingNotice): void;
}

export interface HostingView {
  readonly question: ScmQuestion | null;
  readonly notice: HostingNotice | null;
}

export const hostingView = new Store<HostingView>({ question: null, notice: null });

export const pagePrompts: HostingPrompts = {
  ask<T>(make: (answer: (value: T) => void) => ScmQuestion): Promise<T> {
    return new Promise<T>((resolve) => {
      const question = make((value) => {
        hostingView.update((v) => ({ ...v, question: null }));
        resolve(value);
      });
      hostingView.update((v) => ({ ...v, question }));
    });
  },
  notify(notice: HostingNotice): void {
    hostingView.update((v) => ({ ...v, notice }));
  },
};

export function dismissHostingNotice(): void {
  hostingView.update((v) => ({ ...v, notice: null }));
}

export const confirmed = (prompts: HostingPrompts, title: string, text: string, confirm: string) =>
  prompts.ask<boolean>((answer) => ({ kind: "confirm", title, text, confirm, answer }));

// A line of text, trimmed; null when cancelled or empty.
export async function typed(prompts: HostingPrompts, title: string, label: string, confirm: string, value?: string): Promise<string | null> {
  const text = await prompts.ask<string | null>((answer) => ({ kind: "text", title, label, confirm, value, answer }));
  const trimmed = text?.trim() ?? "";
  return trimmed === "" ? null : trimmed;
}
