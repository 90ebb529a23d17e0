// The six themes as "--tw-" custom properties on the page's root, with the
// base colour the native window paints behind the page. Paper mode gives a
// dark theme's editor a white page (themes.css); a light theme has one
// already. Every change tells the window its background through
// "chrome_background" (failures ignored).
import { invokeQuietly } from "../bridge";
import { DARK_THEMES, type ThemeName } from "./themeNames";
import "./themes.css";

export { DARK_THEMES, THEME_NAMES, type ThemeName, themeNamed } from "./themeNames";

type Palette = Readonly<Record<`--tw-${string}`, string>>;

interface Theme {
  readonly base: readonly [number, number, number]; // the window's background
  readonly palette: Palette;
}

const hex = ([r, g, b]: readonly [number, number, number]) => `#${[r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("")}`;

function theme(base: readonly [number, number, number], rest: Omit<Palette, "--tw-paper">): Theme {
  return { base, palette: { "--tw-paper": hex(base), ...rest } };
}

const LIGHT_MARKS = { "--tw-added": "#2e7d32", "--tw-modified": "#a86400", "--tw-renamed": "#00796b", "--tw-conflicted": "#8e24aa" };
const DARK_MARKS = { "--tw-added": "#81c784", "--tw-modified": "#e0b050", "--tw-renamed": "#4db6ac", "--tw-conflicted": "#ce93d8" };

export const THEMES: Readonly<Record<ThemeName, Theme>> = {
  daylight: theme([247, 246, 242], {
    "--tw-card": "#ffffff",
    "--tw-ink": "#1d1d1f",
    "--tw-muted": "#6b6b70",
    "--tw-line": "#e3e1da",
    "--tw-accent": "#3b6e8f",
    "--tw-danger": "#b00020",
    ...LIGHT_MARKS,
  }),
  nocturne: theme([18, 18, 20], {
    "--tw-card": "#1b1b1e",
    "--tw-ink": "#ececef",
    "--tw-muted": "#9a9aa2",
    "--tw-line": "#2c2c31",
    "--tw-accent": "#7fb2d3",
    "--tw-danger": "#ff6b6b",
    ...DARK_MARKS,
  }),
  lamplight: theme([26, 20, 12], {
    "--tw-card": "#241b10",
    "--tw-ink": "#f3dfb8",
    "--tw-muted": "#b49a72",
    "--tw-line": "#3d2e1b",
    "--tw-accent": "#f0a84a",
    "--tw-danger": "#ff7a5c",
    ...DARK_MARKS,
  }),
  cherry: theme([255, 244, 246], {
    "--tw-card": "#ffffff",
    "--tw-ink": "#2a1418",
    "--tw-muted": "#86636a",
    "--tw-line": "#f0d2d8",
    "--tw-accent": "#c2185b",
    "--tw-danger": "#a8001c",
    ...LIGHT_MARKS,
  }),
  retroWhite: theme([255, 255, 255], {
    "--tw-card": "#ffffff",
    "--tw-ink": "#000000",
    "--tw-muted": "#555555",
    "--tw-line": "#a0a0a0",
    "--tw-accent": "#0000ee",
    "--tw-danger": "#cc0000",
    ...LIGHT_MARKS,
  }),
  retroBlack: theme([0, 0, 0], {
    "--tw-card": "#0b0f0b",
    "--tw-ink": "#39ff6a",
    "--tw-muted": "#22a844",
    "--tw-line": "#17401f",
    "--tw-accent": "#8dffb0",
    "--tw-danger": "#ff5c5c",
    ...DARK_MARKS,
  }),
};

export function isDark(name: ThemeName): boolean {
  return DARK_THEMES.has(name);
}

// Puts the theme on `root` and tells the native window; paper mode shows
// only under a dark theme.
export function applyTheme(name: ThemeName, paperMode: boolean, root: HTMLElement = document.documentElement): void {
  const { base, palette } = THEMES[name];
  const dark = isDark(name);
  for (const [property, value] of Object.entries(palette)) root.style.setProperty(property, value);
  root.style.colorScheme = dark ? "dark" : "light";
  root.dataset.theme = name;
  root.dataset.paper = String(paperMode && dark);
  const [red, green, blue] = base;
  invokeQuietly("chrome_background", { red, green, blue, dark });
}
