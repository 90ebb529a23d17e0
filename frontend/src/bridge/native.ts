// The page's side of the native bridge: `invokeNative` sends one named command
// with its camelCase argument object and resolves with its reply (or rejects
// with the command's error record or a message), typed by the command list in
// "../commands"; `listen` subscribes to named events through the shell's event
// commands; a channel carries a command's progress messages. The shell injects `window.__TARNWICK__` into the
// application's own pages before any script runs; outside the desktop shell
// it is absent and every call rejects.
import type {
  CommandArgs,
  CommandName,
  CommandResult,
  CommandWithoutArgs,
  DialogFilter,
  JsonValue,
  ListenTarget,
  MessageButtons,
  MessageKind,
} from "../commands";

export type { ListenTarget, MessageButtons, MessageKind, DialogFilter };

export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

export interface InvokeOptions {
  headers?: Record<string, string>;
}

// The object the shell injects. Its replies fit the command list, which the
// native side checks every bound command against.
interface NativeBridge {
  label: string;
  invoke<C extends CommandName>(
    cmd: C,
    args?: CommandArgs<C>,
    options?: InvokeOptions,
  ): Promise<CommandResult<C>>;
  transformCallback(callback: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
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

// The arguments after the command's name: its argument object (which may be
// left out for a command without arguments) and the call's options.
export type InvokeRest<C extends CommandName> = C extends CommandWithoutArgs
  ? [args?: CommandArgs<C>, options?: InvokeOptions]
  : [args: CommandArgs<C>, options?: InvokeOptions];

// The raw call: rejections are the native side's error records as sent.
export async function invokeNative<C extends CommandName>(
  cmd: C,
  ...[args, options]: InvokeRest<C>
): Promise<CommandResult<C>> {
  return native().invoke(cmd, args, options);
}

// The payload of an event is what its sender made it; the listener names the
// type it expects.
export async function listen<T>(
  event: string,
  handler: (event: EventRecord<T>) => void,
  target: ListenTarget = { kind: "Any" },
): Promise<UnlistenFn> {
  const bridge = native();
  const callback = bridge.transformCallback((value) => handler(value as EventRecord<T>));
  const eventId = await invokeNative("plugin:event|listen", { event, target, handler: callback });
  return async () => {
    bridge.unregisterCallback(callback);
    await invokeNative("plugin:event|unlisten", { eventId });
  };
}

// A callback the native side sends a command's messages to, named by its id
// in the command's arguments (the updater's `onEvent`).
export interface Channel {
  readonly id: number;
  close(): void;
}

export function openChannel<T>(onMessage: (message: T) => void): Channel {
  const bridge = native();
  const id = bridge.transformCallback((value) => onMessage(value as T));
  return { id, close: () => bridge.unregisterCallback(id) };
}

export async function emit(event: string, payload?: JsonValue): Promise<void> {
  await invokeNative("plugin:event|emit", { event, payload });
}

export async function emitTo(label: string, event: string, payload?: JsonValue): Promise<void> {
  await invokeNative("plugin:event|emit_to", {
    target: { kind: "WebviewWindow", label },
    event,
    payload,
  });
}

// Native dialogs, modal to this page's window. Each resolves once the user
// has answered; the page keeps running meanwhile.

// The preset button sets answer "Ok", "Cancel", "Yes" or "No"; custom labels
// answer the label of the chosen button. Closing the box without a button
// answers the cancel button, else "No" (or `no`), else the only button.
export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
  buttons?: MessageButtons;
}

export async function message(text: string, options: MessageOptions = {}): Promise<string> {
  return invokeNative("plugin:dialog|message", { message: text, ...options });
}

export interface OpenOptions {
  title?: string;
  // An existing folder to start in, or a file whose folder to start in.
  defaultPath?: string;
  filters?: readonly DialogFilter[];
  directory?: boolean;
}

// One file (or folder with `directory`), or null when cancelled.
export async function openOne(options: OpenOptions = {}): Promise<string | null> {
  const chosen = await invokeNative("plugin:dialog|open", { ...options, multiple: false });
  return chosen === null || typeof chosen === "string" ? chosen : (chosen[0] ?? null);
}

// Several files (or folders), or null when cancelled.
export async function openSeveral(options: OpenOptions = {}): Promise<readonly string[] | null> {
  const chosen = await invokeNative("plugin:dialog|open", { ...options, multiple: true });
  return chosen === null || typeof chosen !== "string" ? chosen : [chosen];
}

export interface SaveOptions {
  title?: string;
  // A suggested file name, a full path to suggest, or a folder to start in.
  defaultPath?: string;
  filters?: readonly DialogFilter[];
}

// The path to save to, or null when cancelled.
export async function save(options: SaveOptions = {}): Promise<string | null> {
  return invokeNative("plugin:dialog|save", options);
}
