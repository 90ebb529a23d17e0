// The worker that reads the rest of long notes (see noteReader.ts).
import { tailOf } from "./noteTail";

const scope = self as unknown as { onmessage: ((event: MessageEvent) => void) | null; postMessage(message: unknown): void };

scope.onmessage = (event: MessageEvent<{ id: number; text: string; cut: number }>) => {
  const { id, text, cut } = event.data;
  try {
    scope.postMessage({ id, tail: tailOf(text, cut) });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
