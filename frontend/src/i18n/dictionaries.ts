// The dictionaries this build carries, by language, with the rule that
// decides whether a language is complete: it has every en-US key that is not
// a plural form, and for every plural text of en-US one key for each plural
// category of that language.
import { de } from "./de";
import { enAU } from "./en-AU";
import { enGB } from "./en-GB";
import { type Dictionary, enUS } from "./en-US";
import { es419 } from "./es-419";
import { ja } from "./ja";
import { type Language, LANGUAGES, fallbacksOf } from "./languages";
import { my } from "./my";
import type { OwnTexts } from "./ownTexts";
import { zhHans } from "./zh-Hans";

export const DICTIONARIES: Partial<Record<Language, OwnTexts | Dictionary>> = {
  "en-US": enUS,
  "en-GB": enGB,
  "en-AU": enAU,
  "zh-Hans": zhHans,
  ja,
  "es-419": es419,
  de,
  my,
};

const PLURAL_SUFFIX = /_(zero|one|two|few|many|other)$/;

// Every text of a dictionary under its dotted key.
export function flatten(tree: object, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    if (typeof value === "string") out.set(prefix + key, value);
    else if (typeof value === "object" && value !== null) for (const [k, v] of flatten(value, `${prefix}${key}.`)) out.set(k, v);
  }
  return out;
}

// The dotted keys a language has: its own, and for the English variants
// those of the English they read (en-GB and en-US). Another language falls
// back on en-US only for a text it lacks, so it is complete only with
// every text of its own.
export function keysOf(language: Language, dictionaries = DICTIONARIES): Set<string> {
  const keys = new Set<string>();
  const sources = language.startsWith("en-") ? [language, ...fallbacksOf(language)] : [language];
  for (const source of sources) {
    const dictionary = dictionaries[source];
    if (dictionary !== undefined) for (const key of flatten(dictionary).keys()) keys.add(key);
  }
  return keys;
}

export function pluralCategories(language: string): readonly string[] {
  return new Intl.PluralRules(language).resolvedOptions().pluralCategories;
}

// The keys a language lacks by the rule above (none: it is complete).
export function missingKeys(language: Language, dictionaries = DICTIONARIES): string[] {
  if (dictionaries[language] === undefined) return ["(no dictionary)"];
  const has = keysOf(language, dictionaries);
  const missing: string[] = [];
  const plurals = new Set<string>();
  for (const key of flatten(enUS).keys()) {
    if (PLURAL_SUFFIX.test(key)) plurals.add(key.replace(PLURAL_SUFFIX, ""));
    else if (!has.has(key)) missing.push(key);
  }
  for (const base of plurals)
    for (const category of pluralCategories(language)) if (!has.has(`${base}_${category}`)) missing.push(`${base}_${category}`);
  return missing;
}

export function isComplete(language: Language, dictionaries = DICTIONARIES): boolean {
  return missingKeys(language, dictionaries).length === 0;
}

// The languages offered in the picker: the complete ones.
export const COMPLETE_LANGUAGES: ReadonlySet<Language> = new Set(LANGUAGES.filter((language) => isComplete(language)));
