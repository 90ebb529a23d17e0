// A stand-in for the shell's page bridge: records every call in order,
// answers commands from per-command handlers (null by default), keeps event
// subscriptions and delivers emitted events to them.
type Handler = (args: Record<string, unknown>) => unknown;

interface Listener {
  eventId: number;
  event: string;
  handler: number;
  target: unknown;
}

export class MockBridge {
  readonly calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly callbacks = new Map<number, (value: unknown) => void>();
  listeners: Listener[] = [];
  private nextId = 1;

  constructor(readonly label = "main") {
    (window as unknown as { __TARNWICK__: unknown }).__TARNWICK__ = {
      label,
      invoke: (cmd: string, args?: Record<string, unknown>) => this.invoke(cmd, args ?? {}),
      transformCallback: (callback: (value: unknown) => void) => {
        const id = this.nextId++;
        this.callbacks.set(id, callback);
        return id;
      },
      unregisterCallback: (id: number) => this.callbacks.delete(id),
    };
  }

  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  answers(cmd: string): boolean {
    return this.handlers.has(cmd);
  }

  // Rejects `cmd` with `error` (an error record or a message).
  failing(cmd: string, error: unknown): this {
    return this.on(cmd, () => Promise.reject(error));
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners.filter((l) => l.event === event))
      this.callbacks.get(listener.handler)?.({ event, id: listener.eventId, payload });
  }

  // Sends `value` to the callback the page registered as `id` (a channel).
  send(id: number, value: unknown): void {
    this.callbacks.get(id)?.(value);
  }

  private async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    if (cmd === "plugin:event|listen") {
      const eventId = this.nextId++;
      this.listeners.push({ eventId, event: String(args.event), handler: Number(args.handler), target: args.target });
      return eventId;
    }
    if (cmd === "plugin:event|unlisten") {
      this.listeners = this.listeners.filter((l) => l.eventId !== args.eventId);
      return null;
    }
    const handler = this.handlers.get(cmd);
    return handler ? handler(args) : null;
  }
}

// Lets pending promise callbacks run (under fake timers too).
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
