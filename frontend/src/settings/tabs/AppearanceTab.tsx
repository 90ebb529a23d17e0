// Appearance: the six themes, each with its colours, and paper mode (only
// for the dark themes).
import { t } from "../../i18n";
import { setTheme, togglePaperMode } from "../appearance";
import { changeSettings } from "../live";
import type { FrontEndSettings } from "../record";
import { THEMES, THEME_NAMES, isDark } from "../themes";
import { Flag } from "../controls";

export function AppearanceTab({ settings }: { settings: FrontEndSettings }) {
  const reason = isDark(settings.theme) ? null : t("commandReasons.lightPage", { theme: t(`settings.themes.${settings.theme}`) });
  return (
    <>
      <fieldset className="tw-setting tw-setting-choice tw-theme-choice" data-setting="theme">
        <legend>{t("settings.appearance.theme")}</legend>
        {THEME_NAMES.map((name) => {
          const palette = THEMES[name].palette;
          return (
            <label key={name} className="tw-theme-option" data-theme-option={name}>
              <input type="radio" name="theme" value={name} checked={settings.theme === name} onChange={() => setTheme(name)} />
              <span className="tw-theme-swatch" style={{ background: palette["--tw-paper"], color: palette["--tw-ink"], borderColor: palette["--tw-line"] }}>
                <span style={{ background: palette["--tw-accent"] }} />
                {t("settings.appearance.sample")}
              </span>
              <span>{t(`settings.themes.${name}`)}</span>
            </label>
          );
        })}
      </fieldset>
      <Flag
        name="paperMode"
        label={t("settings.appearance.paperMode")}
        checked={settings.paperMode}
        disabled={reason !== null && !settings.paperMode}
        note={reason ?? t("settings.appearance.paperModeNote")}
        onChange={(paperMode) => (reason === null ? togglePaperMode() : changeSettings({ paperMode }))}
      />
    </>
  );
}
