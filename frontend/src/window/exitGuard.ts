// The quit guard's flush request on this window: acknowledged at once, before
// anything else can show, and always answered, however long the user takes.
import { invokeQuietly, listen, type UnlistenFn } from "../bridge";
import { errorText } from "../bridge/errors";
import { trace } from "../diagnostics";
import { type FlushQuestion, type FlushReason, askNative, flushAndAsk } from "./flush";

export interface FlushRequest {
  readonly token: number;
  readonly reason: FlushReason;
}

export async function answerFlushRequest(
  { token, reason }: FlushRequest,
  ask: (question: FlushQuestion) => Promise<boolean> = askNative,
  now: () => number = () => performance.now(),
): Promise<boolean> {
  invokeQuietly("exit_guard_ack", { token });
  const started = now();
  let proceed = true;
  try {
    proceed = await flushAndAsk(reason, ask);
  } catch (error) {
    trace("exit.flush.failed", { reason, error: errorText(error) });
    proceed = true;
  }
  trace("exit.flush", { reason, proceed, ms: Math.round(now() - started) });
  invokeQuietly("exit_guard_done", { token, proceed });
  return proceed;
}

export function listenForFlushRequests(label: string): Promise<UnlistenFn> {
  return listen<FlushRequest>(
    "exit-guard:flush",
    (event) => {
      void answerFlushRequest(event.payload);
    },
    { kind: "WebviewWindow", label },
  );
}
