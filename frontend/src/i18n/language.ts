// The window's language: the stored choice when its dictionary is complete,
// else the default ("en-AU" for an installation that has stored a theme
// before, "en-US" for a new one), which is stored when the stored code was
// missing or unknown. Without local storage: "en-AU", nothing stored.

export const LANGUAGE_KEY = "tarnwick.language";
export const THEME_KEY = "tarnwick.theme";

export const LANGUAGES = ["en-US", "en-GB", "en-AU", "zh-Hans", "ja", "es-419", "de", "my"] as const;
export type Language = (typeof LANGUAGES)[number];

// The languages whose dictionaries this build carries in full (the English
// variants take every text they lack from en-US).
export const COMPLETE_LANGUAGES: ReadonlySet<Language> = new Set(["en-US", "en-GB", "en-AU"]);

export function chooseLanguage(storage: Storage | null): Language {
  if (storage === null) return "en-AU";
  let stored: string | null;
  let hasTheme: boolean;
  try {
    stored = storage.getItem(LANGUAGE_KEY);
    hasTheme = storage.getItem(THEME_KEY) !== null;
  } catch {
    return "en-AU";
  }
  const fallback: Language = hasTheme ? "en-AU" : "en-US";
  const known = (LANGUAGES as readonly string[]).includes(stored ?? "");
  if (known && COMPLETE_LANGUAGES.has(stored as Language)) return stored as Language;
  if (!known) {
    try {
      storage.setItem(LANGUAGE_KEY, fallback);
    } catch {
      // a full or refused storage leaves the choice unstored
    }
  }
  return fallback;
}

// Where a text missing in a language is looked up next.
export function fallbacksOf(language: Language): Language[] {
  if (language === "en-US") return [];
  if (language === "en-AU") return ["en-GB", "en-US"];
  return ["en-US"];
}
