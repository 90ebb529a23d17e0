// The shape of a whole translation of part of the en-US dictionary: every
// text of it, with each plural text in the plural forms `Forms` of the
// language ("one" and "other" in German, "one", "many" and "other" in
// Spanish).
type PluralForms<K extends string, Forms extends string> = K extends `${infer Base}_other`
  ? `${Base}_${Forms}`
  : K extends `${string}_one`
    ? never
    : K;

export type Translated<T, Forms extends string> = {
  readonly [K in keyof T & string as PluralForms<K, Forms>]-?: T[K] extends string ? string : Translated<T[K], Forms>;
};
