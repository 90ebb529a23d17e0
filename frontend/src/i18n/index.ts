// Texts of the page through i18next: the window's language with its
// fallbacks, placeholders "{{name}}" filled from the given values.
import i18next from "i18next";
import { type Dictionary, enUS } from "./en-US";
import { type Language, fallbacksOf } from "./language";

export { chooseLanguage, type Language } from "./language";

// A plural text is one key with "_one"/"_other" forms, asked for without the
// suffix and with a `count`.
type Plural<K extends string> = K extends `${infer Base}_${"one" | "other"}` ? Base : K;

type Leaves<T, Prefix extends string = ""> = {
  [K in keyof T & string]: T[K] extends string ? `${Prefix}${Plural<K>}` : Leaves<T[K], `${Prefix}${K}.`>;
}[keyof T & string];

export type TextKey = Leaves<Dictionary>;

const instance = i18next.createInstance();

export function startTexts(language: Language): void {
  void instance.init({
    lng: language,
    fallbackLng: { [language]: fallbacksOf(language), default: ["en-US"] },
    resources: { "en-US": { translation: enUS } },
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
