// The eight languages with the names the picker shows, and where a text
// missing in a language is looked up next: en-AU reads en-GB, then en-US;
// every other language reads en-US.
export const LANGUAGES = ["en-US", "en-GB", "en-AU", "zh-Hans", "ja", "es-419", "de", "my"] as const;
export type Language = (typeof LANGUAGES)[number];

export const LANGUAGE_NAMES: Readonly<Record<Language, string>> = {
  "en-US": "English (US)",
  "en-GB": "English (UK)",
  "en-AU": "English (Australia)",
  "zh-Hans": "简体中文",
  ja: "日本語",
  "es-419": "Español (Latinoamérica)",
  de: "Deutsch",
  my: "မြန်မာ",
};

export function isLanguage(value: unknown): value is Language {
  return (LANGUAGES as readonly unknown[]).includes(value);
}

export function fallbacksOf(language: Language): Language[] {
  if (language === "en-US") return [];
  if (language === "en-AU") return ["en-GB", "en-US"];
  return ["en-US"];
}
