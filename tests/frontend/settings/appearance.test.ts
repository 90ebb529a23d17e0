import { MockBridge, settle } from "@support/mockBridge";
import { setTheme, startAppearance, themeFacts, togglePaperMode } from "@src/settings/appearance";
import { reloadSettings } from "@src/settings/live";
import { THEMES, THEME_NAMES } from "@src/settings/themes";
import { startTexts } from "@src/i18n";

const root = document.documentElement;
let bridge: MockBridge;
let stop: () => void = () => {};

beforeEach(() => {
  localStorage.clear();
  reloadSettings();
  bridge = new MockBridge();
  startTexts("en-US");
});
afterEach(() => stop());

describe("themes", () => {
  it.each(THEME_NAMES.map((name) => [name] as const))("%s sets every custom property and the window background", async (name) => {
    localStorage.setItem("tarnwick.theme", name);
    reloadSettings();
    stop = startAppearance();
    await settle();
    for (const [property, value] of Object.entries(THEMES[name].palette)) expect(root.style.getPropertyValue(property)).toBe(value);
    expect(root.dataset.theme).toBe(name);
    const [red, green, blue] = THEMES[name].base;
    expect(bridge.callsOf("chrome_background")).toEqual([{ red, green, blue, dark: ["nocturne", "lamplight", "retroBlack"].includes(name) }]);
  });

  it("a change repaints the page and tells the window again; an unchanged theme does not", async () => {
    stop = startAppearance();
    setTheme("nocturne");
    setTheme("nocturne");
    togglePaperMode();
    await settle();
    expect(root.style.getPropertyValue("--tw-paper")).toBe("#121214");
    expect(root.dataset.paper).toBe("true");
    expect(bridge.callsOf("chrome_background")).toEqual([
      { red: 247, green: 246, blue: 242, dark: false },
      { red: 18, green: 18, blue: 20, dark: true },
      { red: 18, green: 18, blue: 20, dark: true },
    ]);
    expect(localStorage.getItem("tarnwick.theme")).toBe("nocturne");
    expect(localStorage.getItem("tarnwick.paperMode")).toBe("true");
  });

  it("paper mode shows only under a dark theme", () => {
    localStorage.setItem("tarnwick.paperMode", "true");
    localStorage.setItem("tarnwick.theme", "cherry");
    reloadSettings();
    stop = startAppearance();
    expect(root.dataset.paper).toBe("false");
    setTheme("retroBlack");
    expect(root.dataset.paper).toBe("true");
  });

  it("a failing window background changes nothing", async () => {
    bridge.failing("chrome_background", "no window");
    stop = startAppearance();
    setTheme("lamplight");
    await settle();
    expect(root.dataset.theme).toBe("lamplight");
  });
});

describe("the theme as the paper-mode rule reads it", () => {
  it.each([
    ["nocturne", { name: "Nocturne", dark: true }],
    ["retroBlack", { name: "Retro Black", dark: true }],
    ["daylight", { name: "Daylight", dark: false }],
    ["retroWhite", { name: "Retro White", dark: false }],
  ])("%s", (theme, facts) => {
    localStorage.setItem("tarnwick.theme", theme);
    reloadSettings();
    expect(themeFacts()).toEqual(facts);
  });

  it.each([
    ["a light theme", "cherry", "editor"],
    ["the knowledge map", "nocturne", "graph"],
  ])("paper mode stays as it is under %s", (_, theme, area) => {
    localStorage.setItem("tarnwick.theme", theme);
    reloadSettings();
    togglePaperMode(area);
    expect(localStorage.getItem("tarnwick.paperMode")).toBeNull();
    togglePaperMode("editor");
    expect(localStorage.getItem("tarnwick.paperMode")).toBe(theme === "nocturne" ? "true" : null);
  });
});
