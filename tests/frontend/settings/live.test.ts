import { changeSettings, currentSettings, reloadSettings, settingsStore } from "@src/settings/live";

beforeEach(() => {
  localStorage.clear();
  reloadSettings();
});

describe("the window's copy of the settings", () => {
  it("follows its own changes and tells its views", () => {
    const seen: boolean[] = [];
    const stop = settingsStore().subscribe(() => seen.push(currentSettings().confirmTrash));
    changeSettings({ confirmTrash: false });
    stop();
    expect(seen).toEqual([false]);
    expect(JSON.parse(localStorage.getItem("tarnwick.settings") ?? "").confirmTrash).toBe(false);
  });

  it("never writes back what another window changed since it read the record", () => {
    changeSettings({ editorWidth: "left" });
    // Another window turns on autofetch meanwhile.
    const other = JSON.parse(localStorage.getItem("tarnwick.settings") ?? "");
    localStorage.setItem("tarnwick.settings", JSON.stringify({ ...other, gitAutofetch: true }));
    changeSettings({ previewTabs: false });
    const stored = JSON.parse(localStorage.getItem("tarnwick.settings") ?? "");
    expect([stored.editorWidth, stored.gitAutofetch, stored.previewTabs]).toEqual(["left", true, false]);
    expect(currentSettings().gitAutofetch).toBe(true);
  });
});
