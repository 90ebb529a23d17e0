import { DEFAULT_SETTINGS, readSettings, writeSettings } from "@src/settings/record";
import { readSettingsTab, readSkippedUpdate } from "@src/settings/keys";

beforeEach(() => localStorage.clear());

function stored(values: Record<string, string>): Storage {
  for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  return localStorage;
}

describe("the settings record", () => {
  it.each([
    ["nothing stored", {}, {}],
    ["text that is not JSON, with the stored theme and paper mode", { "tarnwick.settings": "{not json", "tarnwick.theme": "nocturne", "tarnwick.paperMode": "true" }, { theme: "nocturne", paperMode: true }],
    ["a JSON array", { "tarnwick.settings": "[1,2]" }, {}],
    ["JSON null", { "tarnwick.settings": "null" }, {}],
    [
      "values of the wrong shape",
      { "tarnwick.settings": JSON.stringify({ previewTabs: "no", editorWidth: "wide", gitInputValidationLength: 0, gitInputValidationSubjectLength: 2.5, theme: 3 }) },
      {},
    ],
    [
      "values of the right shape",
      { "tarnwick.settings": JSON.stringify({ previewTabs: false, editorWidth: "full", gitInputValidationLength: 100, gitPostCommitCommand: "sync", theme: "cherry" }) },
      { previewTabs: false, editorWidth: "full", gitInputValidationLength: 100, gitPostCommitCommand: "sync", theme: "cherry" },
    ],
    ["the theme key wins over the record", { "tarnwick.settings": JSON.stringify({ theme: "cherry", paperMode: true }), "tarnwick.theme": "retroBlack", "tarnwick.paperMode": "false" }, { theme: "retroBlack", paperMode: false }],
    ["an older theme name", { "tarnwick.theme": "phosphor" }, { theme: "lamplight" }],
    ["an unknown theme name", { "tarnwick.theme": "sepia" }, { theme: "daylight" }],
    ["paper mode only on with \"true\"", { "tarnwick.paperMode": "1" }, { paperMode: false }],
  ])("%s", (_, values, expected) => {
    expect(readSettings(stored(values))).toEqual({ ...DEFAULT_SETTINGS, ...expected });
  });

  it("reads its defaults without local storage", () => {
    expect(readSettings(null)).toEqual(DEFAULT_SETTINGS);
  });

  it("is rewritten whole after a change, keeping keys it does not know", () => {
    const storage = stored({ "tarnwick.settings": JSON.stringify({ laterSetting: [1], confirmTrash: false, editorWidth: "wide" }) });
    writeSettings(storage, { gitAutofetch: true });
    expect(JSON.parse(storage.getItem("tarnwick.settings") ?? "")).toEqual({ ...DEFAULT_SETTINGS, laterSetting: [1], confirmTrash: false, gitAutofetch: true });
    expect(storage.getItem("tarnwick.theme")).toBeNull();
  });

  it("stores the theme and paper mode under their own keys too", () => {
    writeSettings(localStorage, { theme: "lamplight", paperMode: true });
    expect([localStorage.getItem("tarnwick.theme"), localStorage.getItem("tarnwick.paperMode")]).toEqual(["lamplight", "true"]);
    expect(JSON.parse(localStorage.getItem("tarnwick.settings") ?? "").theme).toBe("lamplight");
  });

  it("keeps what it had when the storage refuses a write", () => {
    const refusing = stored({ "tarnwick.settings": JSON.stringify({ confirmTrash: false }) });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(writeSettings(refusing, { confirmTrash: true }).confirmTrash).toBe(true);
    expect(JSON.parse(localStorage.getItem("tarnwick.settings") ?? "").confirmTrash).toBe(false);
  });
});

describe("the other keys", () => {
  const readers: Record<string, () => unknown> = {
    "tarnwick.settingsTab": () => readSettingsTab(localStorage),
    "tarnwick.skippedUpdate": () => readSkippedUpdate(localStorage),
  };
  it.each([
    ["tarnwick.settingsTab", null, "general"],
    ["tarnwick.settingsTab", "git", "git"],
    ["tarnwick.settingsTab", "sync", "general"],
    ["tarnwick.skippedUpdate", null, null],
    ["tarnwick.skippedUpdate", "1.2.0", "1.2.0"],
    ["tarnwick.skippedUpdate", "", null],
  ])("%s holding %j", (key, value, expected) => {
    if (value !== null) localStorage.setItem(key, value);
    expect(readers[key]?.()).toBe(expected);
  });
});
