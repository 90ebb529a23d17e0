// The six themes by name, and how a stored name reads: "phosphor" (an older
// name) as "lamplight", anything unknown as "daylight".
export const THEME_NAMES = ["daylight", "nocturne", "lamplight", "cherry", "retroWhite", "retroBlack"] as const;
export type ThemeName = (typeof THEME_NAMES)[number];

export const DARK_THEMES: ReadonlySet<ThemeName> = new Set(["nocturne", "lamplight", "retroBlack"]);

export function themeNamed(value: unknown): ThemeName {
  if (value === "phosphor") return "lamplight";
  return THEME_NAMES.includes(value as ThemeName) ? (value as ThemeName) : "daylight";
}
