// Trace lines: "<ms> <name> key=value …", the page's high-resolution time
// with one decimal, integers as they are and other numbers with one decimal.
// Lines are batched: the first line of a batch starts a 250 ms timer, and
// when it fires everything collected goes out in one call. Without the trace
// switch nothing is made.

export type TraceValue = string | number | boolean | null | undefined;
export type TraceData = Readonly<Record<string, TraceValue>>;

export const TRACE_BATCH_MS = 250;
export const TRACE_SWITCH_KEY = "twTrace";

export interface TraceClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
}

function formatValue(value: TraceValue): string {
  if (typeof value === "number") return Number.isInteger(value) ? String(value) : value.toFixed(1);
  return String(value);
}

export function formatTraceLine(time: number, name: string, data: TraceData = {}): string {
  let line = `${time.toFixed(1)} ${name}`;
  for (const [key, value] of Object.entries(data)) line += ` ${key}=${formatValue(value)}`;
  return line;
}

export class Tracer {
  private batch: string[] = [];

  constructor(
    private readonly send: (lines: string[]) => void,
    private readonly clock: TraceClock,
  ) {}

  trace(name: string, data: TraceData = {}): void {
    this.batch.push(formatTraceLine(this.clock.now(), name, data));
    if (this.batch.length === 1) this.clock.setTimeout(() => this.flush(), TRACE_BATCH_MS);
  }

  private flush(): void {
    const lines = this.batch;
    this.batch = [];
    if (lines.length > 0) this.send(lines);
  }
}

// The window's tracer, set at start when the switch is on.
let active: Tracer | null = null;

export function setTracer(tracer: Tracer | null): void {
  active = tracer;
}

export function tracing(): boolean {
  return active !== null;
}

export function trace(name: string, data: TraceData = {}): void {
  active?.trace(name, data);
}

export function traceSwitchOn(storage: Pick<Storage, "getItem"> | null): boolean {
  try {
    return storage?.getItem(TRACE_SWITCH_KEY) != null;
  } catch {
    return false;
  }
}
