// The window's language: the stored choice when its dictionary is complete,
// else the default ("en-AU" for an installation that has stored a theme
// before, "en-US" for a new one), which is stored when the stored code was
// missing or unknown. Without local storage: "en-AU", nothing stored. The
// pseudo-language replaces it while "twPseudo" is "true".
import { COMPLETE_LANGUAGES } from "./dictionaries";
import { type Language, isLanguage } from "./languages";
import { PSEUDO_KEY, PSEUDO_LANGUAGE } from "./pseudo";

export { COMPLETE_LANGUAGES } from "./dictionaries";
export { LANGUAGES, LANGUAGE_NAMES, type Language, fallbacksOf, isLanguage } from "./languages";

export const LANGUAGE_KEY = "tarnwick.language";
export const THEME_KEY = "tarnwick.theme";

export function chooseLanguage(storage: Storage | null, complete: ReadonlySet<Language> = COMPLETE_LANGUAGES): Language {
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
  if (isLanguage(stored) && complete.has(stored)) return stored;
  if (!isLanguage(stored)) {
    try {
      storage.setItem(LANGUAGE_KEY, fallback);
    } catch {
      // a full or refused storage leaves the choice unstored
    }
  }
  return fallback;
}

export type TextLanguage = Language | typeof PSEUDO_LANGUAGE;

// The language texts are shown in: the chosen one, or the pseudo-language.
export function textLanguage(storage: Storage | null): TextLanguage {
  const chosen = chooseLanguage(storage);
  let pseudo = false;
  try {
    pseudo = storage?.getItem(PSEUDO_KEY) === "true";
  } catch {
    pseudo = false;
  }
  return pseudo ? PSEUDO_LANGUAGE : chosen;
}
