// Writes of notes, one queue per note: at most one write of a note is in
// flight; a text queued while one runs waits for it, and a text replaced by a
// newer one before its turn is never written, so the last text wins. Each
// caller's promise settles with the write that carried its text (or the newer
// text that replaced it).

export type WriteNote = (path: string, text: string) => Promise<void>;

interface Waiter {
  resolve(): void;
  reject(error: unknown): void;
}

interface NoteSlot {
  running: Promise<void> | null;
  next: { text: string; waiters: Waiter[] } | null;
  failure: unknown; // the last write's failure, until a later write succeeds
}

export interface WriteFailure {
  readonly path: string;
  readonly reason: "failed" | "stillRunning";
  readonly error?: unknown;
}

export class NoteWriteQueue {
  private readonly slots = new Map<string, NoteSlot>();

  constructor(private readonly write: WriteNote) {}

  enqueue(path: string, text: string): Promise<void> {
    const slot = this.slot(path);
    return new Promise<void>((resolve, reject) => {
      if (slot.next) {
        slot.next.text = text;
        slot.next.waiters.push({ resolve, reject });
      } else {
        slot.next = { text, waiters: [{ resolve, reject }] };
      }
      if (!slot.running) this.pump(path, slot);
    });
  }

  // Whether a write of `path` is running or waiting.
  isQueued(path: string): boolean {
    const slot = this.slots.get(path);
    return slot !== undefined && (slot.running !== null || slot.next !== null);
  }

  // Waits until every queued write has finished, at most `deadlineMs`; the
  // notes whose last write failed or that are still being written.
  async settle(deadlineMs: number, wait: (ms: number) => Promise<void>): Promise<WriteFailure[]> {
    const idle = this.idle();
    const timedOut = await Promise.race([idle.then(() => false), wait(deadlineMs).then(() => true)]);
    const failures: WriteFailure[] = [];
    for (const [path, slot] of this.slots) {
      if (timedOut && (slot.running || slot.next)) failures.push({ path, reason: "stillRunning" });
      else if (slot.failure !== undefined) failures.push({ path, reason: "failed", error: slot.failure });
    }
    return failures;
  }

  private async idle(): Promise<void> {
    for (;;) {
      const running = [...this.slots.values()].map((slot) => slot.running).filter((p) => p !== null);
      if (running.length === 0) return;
      await Promise.allSettled(running);
    }
  }

  private slot(path: string): NoteSlot {
    let slot = this.slots.get(path);
    if (!slot) {
      slot = { running: null, next: null, failure: undefined };
      this.slots.set(path, slot);
    }
    return slot;
  }

  private pump(path: string, slot: NoteSlot): void {
    const job = slot.next;
    if (!job) {
      slot.running = null;
      return;
    }
    slot.next = null;
    slot.running = (async () => {
      try {
        await this.write(path, job.text);
        slot.failure = undefined;
        for (const waiter of job.waiters) waiter.resolve();
      } catch (error) {
        slot.failure = error;
        for (const waiter of job.waiters) waiter.reject(error);
      }
    })().finally(() => this.pump(path, slot));
  }
}

// Tasks of one vault that must not overlap (attachment writes): each starts
// when the one before has settled, whatever its outcome.
export class SerialQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(task: () => Promise<T>): Promise<T> {
    const result = this.tail.then(task, task);
    this.tail = result.catch(() => {});
    return result;
  }
}
