import { chooseLanguage, textLanguage } from "@src/i18n/language";
import { t, startTexts } from "@src/i18n";
import { COMPLETE_LANGUAGES, DICTIONARIES, flatten, missingKeys, pluralCategories } from "@src/i18n/dictionaries";
import { enUS } from "@src/i18n/en-US";
import { LANGUAGES, type Language } from "@src/i18n/languages";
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
    ["German stored", { "tarnwick.language": "de" }, "de", "de"],
    ["Latin American Spanish stored beside a theme", { "tarnwick.language": "es-419", "tarnwick.theme": "cherry" }, "es-419", "es-419"],
    ["a code in another case", { "tarnwick.language": "DE" }, "en-US", "en-US"],
    ["a stored ja on a first start", { "tarnwick.language": "ja" }, "ja", "ja"],
    ["a stored my beside a stored theme", { "tarnwick.language": "my", "tarnwick.theme": "cherry" }, "my", "my"],
  ])("%s", (_, stored: Record<string, string>, chosen, storedAfter) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(chooseLanguage(localStorage)).toBe(chosen);
    expect(localStorage.getItem("tarnwick.language")).toBe(storedAfter);
  });

  it.each([
    ["a known language that is not complete", {}, "en-US"],
    ["the same beside a stored theme", { "tarnwick.theme": "nocturne" }, "en-AU"],
  ])("%s gives the default and stays stored", (_, stored: Record<string, string>, chosen) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    localStorage.setItem("tarnwick.language", "de");
    expect(chooseLanguage(localStorage, new Set<Language>(["en-US", "en-GB", "en-AU"]))).toBe(chosen);
    expect(localStorage.getItem("tarnwick.language")).toBe("de");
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
    ["ja", "scm.stash.dropAllTitle", { count: 1 }, "1 個のスタッシュをすべて破棄しますか？"],
    ["ja", "updates.downloading", { percent: 42 }, "アップデートをダウンロードしています… 42%"],
    ["my", "finding.inspector.linkCount", { count: 1 }, "လင့်ခ် 1 ခု"],
    ["my", "trash.restoreToTitle", { name: "စာရင်း" }, "“စာရင်း” ကို မည်သည့် ဖိုင်တွဲသို့ ပြန်ယူမလဲ။"],
    ["en-XA", "updates.downloading", { percent: 42 }, "⟦Ðöŵñļöåðîñĝ ûþðåţé… 42%······⟧"],
    ["de", "vault.notes", { count: 1 }, "1 Notiz"],
    ["de", "vault.notes", { count: 3 }, "3 Notizen"],
    ["de", "picker.forgetTitle", { name: "Ideen" }, "„Ideen“ vergessen?"],
    ["es-419", "vault.notes", { count: 1 }, "1 nota"],
    ["es-419", "vault.notes", { count: 2 }, "2 notas"],
    ["es-419", "vault.notes", { count: 1000000 }, "1000000 de notas"],
    ["es-419", "scm.merge.left", { count: 0 }, "Quedan 0 conflictos"],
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

// The translation check: against en-US, a language's own dictionary may lack
// no text and hold no key en-US has not, keeps every placeholder of a text
// (by name and by count), and has each plural text in every plural form of
// its language, and only in those.
const PLURAL = /_(zero|one|two|few|many|other)$/;
const EN_US = flatten(enUS);
const PLURAL_BASES = new Set([...EN_US.keys()].filter((key) => PLURAL.test(key)).map((key) => key.replace(PLURAL, "")));

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{\s*([^}]*?)\s*\}\}/g)].map((match) => match[1] ?? "").sort();
}

// The text of en-US a key translates: the same key, or for a plural form
// English lacks ("_many") its "_other" form.
function englishOf(key: string): string | undefined {
  return EN_US.get(key) ?? (PLURAL.test(key) ? EN_US.get(key.replace(PLURAL, "_other")) : undefined);
}

function translationFaults(language: Language, dictionaries: typeof DICTIONARIES = DICTIONARIES): string[] {
  const own = dictionaries[language];
  if (own === undefined) return ["(no dictionary)"];
  const categories = new Set(pluralCategories(language));
  const faults = missingKeys(language, dictionaries).map((key) => `missing ${key}`);
  for (const [key, text] of flatten(own)) {
    const base = key.replace(PLURAL, "");
    const known = PLURAL.test(key) ? PLURAL_BASES.has(base) && categories.has(key.slice(base.length + 1)) : EN_US.has(key);
    const english = englishOf(key);
    if (!known || english === undefined) faults.push(`extra ${key}`);
    else if (placeholders(text).join() !== placeholders(english).join()) faults.push(`placeholders ${key}`);
  }
  return faults;
}

describe("completeness", () => {
  it.each(LANGUAGES)("%s: every text, no other key, the placeholders of en-US and its plural forms", (language) => {
    expect(translationFaults(language)).toEqual([]);
  });

  it("all eight languages are complete, so the picker offers each of them", () => {
    expect([...COMPLETE_LANGUAGES]).toEqual([...LANGUAGES]);
  });

  // A German dictionary with one fault each, and what the check says of it.
  type Texts = Record<string, Record<string, unknown>>;
  const faulty = (change: (texts: Texts) => void): typeof DICTIONARIES => {
    const texts = JSON.parse(JSON.stringify(DICTIONARIES.de ?? enUS));
    change(texts);
    return { ...DICTIONARIES, de: texts };
  };
  it.each([
    ["a text left out", (d: Texts) => delete d.picker.dismiss, "missing picker.dismiss"],
    ["a whole area left out", (d: Texts) => delete d.trash, [...flatten(enUS.trash, "trash.").keys()].map((key) => `missing ${key}`)],
    ["a key en-US lacks", (d: Texts) => (d.picker.dismis = "Schließen"), "extra picker.dismis"],
    ["a plain text given a plural form", (d: Texts) => (d.picker.dismiss_one = "Schließen"), "extra picker.dismiss_one"],
    ["a plural form the language lacks", (d: Texts) => (d.vault.notes_many = "{{count}} Notizen"), "extra vault.notes_many"],
    ["a plural form left out", (d: Texts) => delete d.vault.notes_one, "missing vault.notes_one"],
    ["a placeholder renamed", (d: Texts) => (d.vault.opening = "{{title}} wird geöffnet…"), "placeholders vault.opening"],
    ["a placeholder dropped", (d: Texts) => (d.vault.openFailed = "Dieser Tresor konnte nicht geöffnet werden"), "placeholders vault.openFailed"],
    ["a placeholder doubled", (d: Texts) => (d.vault.opening = "{{name}} wird geöffnet: {{name}}"), "placeholders vault.opening"],
    ["a plural form without its count", (d: Texts) => (d.vault.notes_other = "Notizen"), "placeholders vault.notes_other"],
  ])("%s", (_, change, fault) => {
    expect(translationFaults("de", faulty(change)).sort()).toEqual([fault].flat().sort());
  });

  // Chinese, Japanese and Burmese have the one plural form "other".
  it.each(["zh-Hans", "ja", "my"] as const)("%s: a plural text in the form English has besides, or without its own form", (language) => {
    const texts = JSON.parse(JSON.stringify(DICTIONARIES[language]));
    texts.vault.notes_one = texts.vault.notes_other;
    delete texts.trash.emptyText_other;
    expect(translationFaults(language, { ...DICTIONARIES, [language]: texts }).sort()).toEqual(["extra vault.notes_one", "missing trash.emptyText_other"]);
  });

  it("a language lacking a text, or a plural form of its own categories, is incomplete", () => {
    const { picker: _picker, ...withoutPicker } = enUS;
    expect(missingKeys("de", { ...DICTIONARIES, de: withoutPicker })).toContain("picker.dismiss");
    // Japanese has the one category "other": a dictionary without "_one" forms is complete.
    const onlyOther = JSON.parse(JSON.stringify(enUS, (key, value) => (key.endsWith("_one") ? undefined : value)));
    expect(missingKeys("ja", { ...DICTIONARIES, ja: onlyOther })).toEqual([]);
    // English needs both.
    expect(missingKeys("en-GB", { "en-GB": {}, "en-US": onlyOther })).toContain("vault.notes_one");
    // Latin American Spanish has "many" besides: its "_other" forms alone leave it incomplete.
    expect(missingKeys("es-419", { ...DICTIONARIES, "es-419": enUS })).toContain("vault.notes_many");
  });
});
