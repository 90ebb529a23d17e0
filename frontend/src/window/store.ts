// A small external store for React's useSyncExternalStore: a value replaced
// whole, and the listeners told after each replacement.
import { useRef, useSyncExternalStore } from "react";

export class Store<T> {
  private readonly listeners = new Set<() => void>();

  constructor(private value: T) {}

  get = (): T => this.value;

  set(next: T): void {
    this.value = next;
    for (const listener of this.listeners) listener();
  }

  update(change: (current: T) => T): void {
    this.set(change(this.value));
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
}

export function useStore<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}

// A value, or a plain object of values, equal to another field by field.
function sameValues<S>(a: S, b: S): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => Object.is(a[key as keyof S], b[key as keyof S]));
}

// The part of a store's value that `select` picks (a value, or a plain object
// of values): the component is drawn again only when that part changes, not
// on every change of the store.
export function useSelected<T, S>(store: Store<T>, select: (value: T) => S): S {
  const kept = useRef<{ selected: S } | null>(null);
  return useSyncExternalStore(store.subscribe, () => {
    const selected = select(store.get());
    if (kept.current !== null && sameValues(kept.current.selected, selected)) return kept.current.selected;
    kept.current = { selected };
    return selected;
  });
}
