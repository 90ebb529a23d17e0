// The page's side of the native bridge: `invoke` sends one named command with
// a camelCase argument object and resolves with its JSON reply (or rejects
// with the command's error record); `listen`/`unlisten` subscribe to named
// events through the shell's event commands. The shell injects
// `window.__TARNWICK__` into the application's own pages before any script
// runs; outside the desktop shell it is absent and every call rejects.

export type EventTarget = { kind: "Any" } | { kind: "WebviewWindow"; label: string };

export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

interface NativeBridge {
  label: string;
  invoke(cmd: string, args: unknown, options?: InvokeOptions): Promise<unknown>;
  transformCallback(callback: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

export interface InvokeOptions {
  headers?: Record<string, string>;
}

declare global {
  interface Window {
    __TARNWICK__?: NativeBridge;
  }
}

function native(): NativeBridge {
  const bridge = window.__TARNWICK__;
  if (!bridge) throw new Error("The native bridge is not available in this page.");
  return bridge;
}

export function inDesktopShell(): boolean {
  return window.__TARNWICK__ !== undefined;
}

// The label of this page's window ("main", "vault-1", …).
export function windowLabel(): string {
  return native().label;
}

export async function invoke<T>(cmd: string, args: object = {}, options?: InvokeOptions): Promise<T> {
  return (await native().invoke(cmd, args, options)) as T;
}

export async function listen<T>(
  event: string,
  handler: (event: EventRecord<T>) => void,
  target: EventTarget = { kind: "Any" },
): Promise<UnlistenFn> {
  const bridge = native();
  const callback = bridge.transformCallback((value) => handler(value as EventRecord<T>));
  const eventId = await invoke<number>("plugin:event|listen", { event, target, handler: callback });
  return async () => {
    bridge.unregisterCallback(callback);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload });
}

export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", {
    target: { kind: "WebviewWindow", label },
    event,
    payload,
  });
}

// Native dialogs, modal to this page's window. Each resolves once the user
// has answered; the page keeps running meanwhile.

export type MessageKind = "info" | "warning" | "error";

// The preset button sets answer "Ok", "Cancel", "Yes" or "No"; custom labels
// answer the label of the chosen button. Closing the box without a button
// answers the cancel button, else "No" (or `no`), else the only button.
export type MessageButtons =
  | "Ok"
  | "OkCancel"
  | "YesNo"
  | { ok: string; cancel?: string }
  | { yes: string; no: string; cancel?: string };

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  buttons?: MessageButtons;
}

export async function message(text: string, options: MessageOptions = {}): Promise<string> {
  return invoke<string>("plugin:dialog|message", { message: text, ...options });
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  // An existing folder to start in, or a file whose folder to start in.
  defaultPath?: string;
  filters?: DialogFilter[];
  directory?: boolean;
}

// One file (or folder with `directory`), or null when cancelled.
export async function openOne(options: OpenOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|open", { ...options, multiple: false });
}

// Several files (or folders), or null when cancelled.
export async function openSeveral(options: OpenOptions = {}): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:dialog|open", { ...options, multiple: true });
}

export interface SaveOptions {
  title?: string;
  // A suggested file name, a full path to suggest, or a folder to start in.
  defaultPath?: string;
  filters?: DialogFilter[];
}

// The path to save to, or null when cancelled.
export async function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", options);
}
