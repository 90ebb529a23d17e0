import { chooseLanguage } from "@src/i18n/language";
import { t, startTexts } from "@src/i18n";

beforeEach(() => localStorage.clear());

describe("the window's language", () => {
  it.each([
    ["a first start", {}, "en-US", "en-US"],
    ["a stored theme but no language", { "tarnwick.theme": "nocturne" }, "en-AU", "en-AU"],
    ["a complete stored language", { "tarnwick.language": "en-GB" }, "en-GB", "en-GB"],
    ["an unknown stored language", { "tarnwick.language": "fr" }, "en-US", "en-US"],
    ["a known language this build lacks", { "tarnwick.language": "de" }, "en-US", "de"],
  ])("%s", (_, stored: Record<string, string>, chosen, storedAfter) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(chooseLanguage(localStorage)).toBe(chosen);
    expect(localStorage.getItem("tarnwick.language")).toBe(storedAfter);
  });

  it("without local storage: en-AU", () => {
    expect(chooseLanguage(null)).toBe("en-AU");
  });

  it("fills placeholders and falls back to en-US", () => {
    startTexts("en-AU");
    expect(t("pendingWrites.noteNotSaved", { title: "A <b>" })).toBe("“A <b>” could not be saved");
    expect(t("start.lookingForVault")).toBe("Looking for your vault…");
  });
});
