// Commands whose action lives in a view of another area (the settings panel,
// the updater, the code-hosting flows): that area provides the action here
// when it loads, and the theme that paper mode depends on. Until an action is
// provided, running its command does nothing but the trace line.
import type { CommandId } from "./definitions";

export type ProvidedAction = () => void | Promise<void>;

export interface ThemeFacts {
  readonly name: string; // as the settings panel shows it
  readonly dark: boolean;
}

export interface ThemeSource {
  current(): ThemeFacts | null; // null: the page cannot change the theme
  subscribe(listener: () => void): () => void;
}

const actions = new Map<CommandId, ProvidedAction>();
let theme: ThemeSource | null = null;
const listeners = new Set<() => void>();

export function provideCommandAction(id: CommandId, run: ProvidedAction): void {
  actions.set(id, run);
}

export function providedAction(id: CommandId): ProvidedAction | null {
  return actions.get(id) ?? null;
}

export function provideTheme(source: ThemeSource): void {
  theme = source;
  for (const listener of listeners) listener();
}

export function currentTheme(): ThemeFacts | null {
  return theme?.current() ?? null;
}

// Told when the theme changes, or another theme source is provided.
export function subscribeToTheme(listener: () => void): () => void {
  listeners.add(listener);
  const inner = theme?.subscribe(listener);
  return () => {
    listeners.delete(listener);
    inner?.();
  };
}
