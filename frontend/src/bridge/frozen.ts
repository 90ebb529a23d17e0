// A reply the page keeps: a deep copy, frozen all the way down, so no view
// can change what another one was handed.

export type Frozen<T> = T extends (infer E)[]
  ? readonly Frozen<E>[]
  : T extends object
    ? { readonly [K in keyof T]: Frozen<T[K]> }
    : T;

function freezeAll<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    for (const member of Object.values(value)) freezeAll(member);
    Object.freeze(value);
  }
  return value;
}

export function frozenCopy<T>(value: T): Frozen<T> {
  return freezeAll(structuredClone(value)) as Frozen<T>;
}
