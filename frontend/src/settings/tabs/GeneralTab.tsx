// General: the editor, its width, preview tabs, the trash question and the
// language (a change saves what is pending, then reloads the page).
import { currentLanguage, t } from "../../i18n";
import { LANGUAGE_NAMES, type Language, isLanguage } from "../../i18n/language";
import { offeredLanguages, setLanguage } from "../languageChange";
import { changeSettings } from "../live";
import type { FrontEndSettings } from "../record";
import { Choice, Flag } from "../controls";

export function GeneralTab({ settings }: { settings: FrontEndSettings }) {
  const language = currentLanguage();
  return (
    <>
      <Choice
        name="editorStyle"
        label={t("settings.general.editorStyle")}
        value={settings.editorStyle}
        options={[
          ["normal", t("settings.general.editorStyleNormal")],
          ["markdown", t("settings.general.editorStyleMarkdown")],
        ]}
        onChange={(editorStyle) => changeSettings({ editorStyle })}
      />
      <Choice
        name="editorWidth"
        label={t("settings.general.editorWidth")}
        value={settings.editorWidth}
        options={[
          ["centred", t("settings.general.widthCentred")],
          ["left", t("settings.general.widthLeft")],
          ["full", t("settings.general.widthFull")],
        ]}
        onChange={(editorWidth) => changeSettings({ editorWidth })}
      />
      <Flag name="previewTabs" label={t("settings.general.previewTabs")} checked={settings.previewTabs} onChange={(previewTabs) => changeSettings({ previewTabs })} />
      <Flag name="confirmTrash" label={t("settings.general.confirmTrash")} checked={settings.confirmTrash} onChange={(confirmTrash) => changeSettings({ confirmTrash })} />
      <label className="tw-setting tw-setting-language" data-setting="language">
        <span>{t("settings.general.language")}</span>
        <select
          name="language"
          className="tw-dialog-input"
          value={language}
          onChange={(e) => isLanguage(e.target.value) && void setLanguage(e.target.value as Language)}
        >
          {!isLanguage(language) && <option value={language}>{language}</option>}
          {offeredLanguages().map((code) => (
            <option key={code} value={code}>
              {LANGUAGE_NAMES[code]}
            </option>
          ))}
        </select>
        <span className="tw-setting-note">{t("settings.general.languageNote")}</span>
      </label>
    </>
  );
}
