// The texts a language has of its own: any part of the en-US dictionary's
// tree, each leaf a text; what it leaves out comes from its fallbacks.
import type { Dictionary } from "./en-US";

export type OwnTexts<T = Dictionary> = {
  readonly [K in keyof T]?: T[K] extends string ? string : OwnTexts<T[K]>;
};
