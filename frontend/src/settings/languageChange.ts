// Changing the language: what is pending is saved first (the flush with the
// reason "language", which asks before going on when a note could not be
// saved); then the code is stored and the page reloads to show it.
import { errorText } from "../bridge";
import { trace } from "../diagnostics";
import { type Language, COMPLETE_LANGUAGES, LANGUAGE_KEY } from "../i18n/language";
import { flushAndAsk } from "../window/flush";
import { localStorageOrNull, writeText } from "./storageText";

// The languages the picker offers.
export function offeredLanguages(): Language[] {
  return [...COMPLETE_LANGUAGES];
}

export async function setLanguage(language: Language, reload: () => void = () => location.reload()): Promise<boolean> {
  if (!COMPLETE_LANGUAGES.has(language)) return false;
  let proceed = true;
  try {
    proceed = await flushAndAsk("language");
  } catch (error) {
    trace("language.flushFailed", { error: errorText(error) });
  }
  trace("language.change", { language, proceed });
  if (!proceed) return false;
  writeText(localStorageOrNull(), LANGUAGE_KEY, language);
  reload();
  return true;
}
