// Texts of the page through i18next: the window's language with its
// fallbacks, placeholders "{{name}}" filled from the given values, a plural
// text chosen by the language's plural rules from `count`.
import i18next from "i18next";
import { DICTIONARIES } from "./dictionaries";
import { type Dictionary, enUS } from "./en-US";
import { LANGUAGES, fallbacksOf } from "./languages";
import type { TextLanguage } from "./language";
import { PSEUDO_LANGUAGE, pseudoDictionary } from "./pseudo";

export { chooseLanguage, textLanguage, type Language, type TextLanguage } from "./language";

// A plural text is one key with "_one"/"_other" forms, asked for without the
// suffix and with a `count`.
type Plural<K extends string> = K extends `${infer Base}_${"one" | "other"}` ? Base : K;

type Leaves<T, Prefix extends string = ""> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${Plural<K>}` : Leaves<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

export type TextKey = Leaves<Dictionary>;

const instance = i18next.createInstance();

export function startTexts(language: TextLanguage): void {
  const resources: Record<string, { translation: object }> = {};
  for (const [code, dictionary] of Object.entries(DICTIONARIES)) resources[code] = { translation: dictionary };
  if (language === PSEUDO_LANGUAGE) resources[PSEUDO_LANGUAGE] = { translation: pseudoDictionary(enUS) };
  void instance.init({
    lng: language,
    fallbackLng: { ...Object.fromEntries(LANGUAGES.map((code) => [code, fallbacksOf(code)])), default: ["en-US"] },
    resources,
    interpolation: { escapeValue: false },
    initAsync: false,
    returnNull: false,
    showSupportNotice: false,
  });
}

export function t(key: TextKey, values: Record<string, string | number> = {}): string {
  if (!instance.isInitialized) startTexts("en-US");
  return instance.t(key as string, values as Record<string, unknown>) as string;
}

// The language texts are shown in, for numbers and dates in them.
export function currentLanguage(): string {
  return instance.language || "en-US";
}
