import { chooseLanguage, textLanguage } from "@src/i18n/language";
import { t, startTexts } from "@src/i18n";
import { DICTIONARIES, isComplete, missingKeys } from "@src/i18n/dictionaries";
import { enUS } from "@src/i18n/en-US";
import { pseudoText } from "@src/i18n/pseudo";

beforeEach(() => localStorage.clear());

describe("the window's language", () => {
  it.each([
    ["a first start", {}, "en-US", "en-US"],
    ["a stored theme but no language", { "tarnwick.theme": "nocturne" }, "en-AU", "en-AU"],
    ["a complete stored language", { "tarnwick.language": "en-GB" }, "en-GB", "en-GB"],
    ["an unknown stored language", { "tarnwick.language": "fr" }, "en-US", "en-US"],
    ["an unknown language beside a stored theme", { "tarnwick.language": "fr", "tarnwick.theme": "cherry" }, "en-AU", "en-AU"],
    ["a stored zh-Hans", { "tarnwick.language": "zh-Hans", "tarnwick.theme": "nocturne" }, "zh-Hans", "zh-Hans"],
    ["a known language this build lacks", { "tarnwick.language": "de" }, "en-US", "de"],
  ])("%s", (_, stored: Record<string, string>, chosen, storedAfter) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(chooseLanguage(localStorage)).toBe(chosen);
    expect(localStorage.getItem("tarnwick.language")).toBe(storedAfter);
  });

  it("without local storage: en-AU", () => {
    expect(chooseLanguage(null)).toBe("en-AU");
  });

  it.each([
    ["true", "en-XA"],
    ["1", "en-GB"],
    [null, "en-GB"],
  ])("the pseudo-language switch %s gives %s", (pseudo, language) => {
    localStorage.setItem("tarnwick.language", "en-GB");
    if (pseudo !== null) localStorage.setItem("twPseudo", pseudo);
    expect(textLanguage(localStorage)).toBe(language);
  });
});

describe("lookups", () => {
  it.each([
    ["en-US", "library.favourite", {}, "Favorite"],
    ["en-GB", "library.favourite", {}, "Favourite"],
    ["en-AU", "library.favourite", {}, "Favourite"],
    ["en-AU", "start.lookingForVault", {}, "Looking for your vault…"],
    ["en-GB", "settings.general.widthCentred", {}, "Centred"],
    ["en-US", "settings.general.widthCentred", {}, "Centered"],
    ["en-AU", "pendingWrites.noteNotSaved", { title: "A <b>" }, "“A <b>” could not be saved"],
    ["en-US", "vault.notes", { count: 1 }, "1 note"],
    ["en-GB", "vault.notes", { count: 3 }, "3 notes"],
    ["en-US", "updates.downloading", { percent: 42 }, "Downloading update… 42%"],
    ["zh-Hans", "vault.notes", { count: 1 }, "1 篇笔记"],
    ["zh-Hans", "pendingWrites.noteNotSaved", { title: "周报" }, "无法保存“周报”"],
    ["en-XA", "updates.downloading", { percent: 42 }, "⟦Ðöŵñļöåðîñĝ ûþðåţé… 42%······⟧"],
  ] as const)("%s: %s", (language, key, values, text) => {
    startTexts(language);
    expect(t(key, values)).toBe(text);
  });
});

describe("the pseudo-language", () => {
  it.each([
    ["Close", "⟦Çļöšé··⟧"],
    ["", "⟦⟧"],
    ["…", "⟦…⟧"],
    ["{{count}} notes", "⟦{{count}} ñöţéš··⟧"],
    ["Open {{name}}?", "⟦Öþéñ {{name}}?··⟧"],
    ["AZ az", "⟦ÅŽ åž··⟧"],
  ])("%j", (text, pseudo) => {
    expect(pseudoText(text)).toBe(pseudo);
  });

  it("turns every en-US text", () => {
    startTexts("en-XA");
    expect(t("picker.dismiss")).toBe("⟦Çļöšé··⟧");
    expect(t("vault.notes", { count: 2 })).toBe("⟦2 ñöţéš··⟧");
  });
});

describe("completeness", () => {
  it.each(["en-US", "en-GB", "en-AU", "zh-Hans"] as const)("%s is complete", (language) => {
    expect(missingKeys(language)).toEqual([]);
  });

  it.each(["ja", "es-419", "de", "my"] as const)("%s has no dictionary in this build", (language) => {
    expect(isComplete(language)).toBe(false);
  });

  it("a language lacking a text, or a plural form of its own categories, is incomplete", () => {
    const { picker: _picker, ...withoutPicker } = enUS;
    expect(missingKeys("de", { ...DICTIONARIES, de: withoutPicker })).toContain("picker.dismiss");
    // Japanese has the one category "other": a dictionary without "_one" forms is complete.
    const onlyOther = JSON.parse(JSON.stringify(enUS, (key, value) => (key.endsWith("_one") ? undefined : value)));
    expect(missingKeys("ja", { ...DICTIONARIES, ja: onlyOther })).toEqual([]);
    // English needs both.
    expect(missingKeys("en-GB", { "en-GB": {}, "en-US": onlyOther })).toContain("vault.notes_one");
  });
});
