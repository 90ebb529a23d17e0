// The window's diagnostics: error reports always; trace lines, the scroll
// anchoring record and the frame profile only with the trace switch.
import { installErrorReports } from "./errorReports";
import { startProfiling } from "./profile";
import { Tracer, setTracer, trace, traceSwitchOn } from "./trace";

export { profiled } from "./profile";
export { trace, tracing } from "./trace";

export const SCROLL_ANCHORING_RECORD_MS = 6000;

export interface DiagnosticsHost {
  window: Window;
  storage: Storage | null;
  log(lines: string[]): void;
}

export function startDiagnostics({ window: target, storage, log }: DiagnosticsHost): void {
  installErrorReports(target, log);
  if (!traceSwitchOn(storage)) return;
  const clock = { now: () => target.performance.now(), setTimeout: (run: () => void, ms: number) => target.setTimeout(run, ms) };
  setTracer(new Tracer(log, clock));
  target.setTimeout(() => {
    const css = (target as Window & { CSS?: typeof CSS }).CSS;
    const supported = typeof css?.supports === "function" && css.supports("overflow-anchor", "auto");
    trace("scroll.anchoring", { supported });
  }, SCROLL_ANCHORING_RECORD_MS);
  startProfiling({ now: clock.now, requestFrame: (run) => target.requestAnimationFrame(run) });
}
