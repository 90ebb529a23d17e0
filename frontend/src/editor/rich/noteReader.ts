// Reads the rest of a long note off the page's thread, in a worker of its
// own started on first use; where the page has no workers (the unit tests),
// a moment later on the page's thread.
import { trace } from "../../diagnostics";
import { type NoteTail, tailOf } from "./noteTail";

type Answer = { readonly id: number; readonly tail: NoteTail } | { readonly id: number; readonly error: string };

interface Waiting {
  readonly text: string;
  readonly cut: number;
  resolve(tail: NoteTail): void;
  reject(error: Error): void;
}

const waiting = new Map<number, Waiting>();
let asked = 0;
let worker: Worker | null | undefined;

function started(): Worker | null {
  if (worker !== undefined) return worker;
  if (typeof Worker === "undefined") return (worker = null);
  const made = new Worker(new URL("./noteTail.worker.ts", import.meta.url), { type: "module" });
  made.onmessage = (event: MessageEvent<Answer>) => {
    const answer = event.data;
    const asker = waiting.get(answer.id);
    waiting.delete(answer.id);
    if ("tail" in answer) asker?.resolve(answer.tail);
    else asker?.reject(new Error(answer.error));
  };
  // A worker that cannot start answers no one: what it was asked, and every
  // note after, is read on the page's thread.
  made.onerror = (event) => {
    event.preventDefault();
    trace("rich.reader", { failed: event.message || "the worker did not start" });
    worker = null;
    made.terminate();
    for (const asker of waiting.values()) readHere(asker.text, asker.cut).then(asker.resolve, asker.reject);
    waiting.clear();
  };
  return (worker = made);
}

function readHere(text: string, cut: number): Promise<NoteTail> {
  return new Promise((resolve, reject) =>
    setTimeout(() => {
      try {
        resolve(tailOf(text, cut));
      } catch (error) {
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    }, 0),
  );
}

export function readTail(text: string, cut: number): Promise<NoteTail> {
  const reader = started();
  if (reader === null) return readHere(text, cut);
  asked += 1;
  const id = asked;
  return new Promise((resolve, reject) => {
    waiting.set(id, { text, cut, resolve, reject });
    reader.postMessage({ id, text, cut });
  });
}
