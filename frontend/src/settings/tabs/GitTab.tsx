// Git: every setting of committing, syncing, the change list and the
// decorations.
import { t } from "../../i18n";
import { changeSettings } from "../live";
import type { FrontEndSettings } from "../record";
import { Choice, Count, Flag } from "../controls";

type FlagKey = {
  [K in keyof FrontEndSettings]: FrontEndSettings[K] extends boolean ? (K extends `git${string}` | `scm${string}` ? K : never) : never;
}[keyof FrontEndSettings];

function GitFlag({ settings, name }: { settings: FrontEndSettings; name: FlagKey }) {
  return <Flag name={name} label={t(`settings.git.${name}`)} checked={settings[name]} onChange={(value) => changeSettings({ [name]: value })} />;
}

export function GitTab({ settings }: { settings: FrontEndSettings }) {
  const flag = (name: FlagKey) => <GitFlag key={name} settings={settings} name={name} />;
  return (
    <>
      <h3 className="tw-settings-heading">{t("settings.git.committing")}</h3>
      {flag("gitSmartCommit")}
      {flag("gitSuggestSmartCommit")}
      {flag("gitUseEditorAsCommitInput")}
      {flag("gitInputValidation")}
      <Count
        name="gitInputValidationSubjectLength"
        label={t("settings.git.gitInputValidationSubjectLength")}
        value={settings.gitInputValidationSubjectLength}
        onChange={(gitInputValidationSubjectLength) => changeSettings({ gitInputValidationSubjectLength })}
      />
      <Count
        name="gitInputValidationLength"
        label={t("settings.git.gitInputValidationLength")}
        value={settings.gitInputValidationLength}
        onChange={(gitInputValidationLength) => changeSettings({ gitInputValidationLength })}
      />
      <Choice
        name="gitPostCommitCommand"
        label={t("settings.git.gitPostCommitCommand")}
        value={settings.gitPostCommitCommand}
        options={[
          ["none", t("settings.git.postCommitNone")],
          ["push", t("settings.git.postCommitPush")],
          ["sync", t("settings.git.postCommitSync")],
        ]}
        onChange={(gitPostCommitCommand) => changeSettings({ gitPostCommitCommand })}
      />
      {flag("gitRememberPostCommitCommand")}
      <h3 className="tw-settings-heading">{t("settings.git.syncing")}</h3>
      {flag("gitConfirmSync")}
      {flag("gitRebaseWhenSync")}
      {flag("gitAutofetch")}
      {flag("gitAllowForcePush")}
      {flag("gitConfirmForcePush")}
      <h3 className="tw-settings-heading">{t("settings.git.changes")}</h3>
      <Choice
        name="gitUntrackedChanges"
        label={t("settings.git.gitUntrackedChanges")}
        value={settings.gitUntrackedChanges}
        options={[
          ["mixed", t("settings.git.untrackedMixed")],
          ["separate", t("settings.git.untrackedSeparate")],
          ["hidden", t("settings.git.untrackedHidden")],
        ]}
        onChange={(gitUntrackedChanges) => changeSettings({ gitUntrackedChanges })}
      />
      {flag("gitAlwaysShowStagedChangesResourceGroup")}
      {flag("gitIgnoreLimitWarning")}
      <Choice
        name="scmDefaultViewMode"
        label={t("settings.git.scmDefaultViewMode")}
        value={settings.scmDefaultViewMode}
        options={[
          ["list", t("settings.git.viewList")],
          ["tree", t("settings.git.viewTree")],
        ]}
        onChange={(scmDefaultViewMode) => changeSettings({ scmDefaultViewMode })}
      />
      <Choice
        name="scmDefaultViewSortKey"
        label={t("settings.git.scmDefaultViewSortKey")}
        value={settings.scmDefaultViewSortKey}
        options={[
          ["name", t("settings.git.sortName")],
          ["path", t("settings.git.sortPath")],
          ["status", t("settings.git.sortStatus")],
        ]}
        onChange={(scmDefaultViewSortKey) => changeSettings({ scmDefaultViewSortKey })}
      />
      {flag("scmCompactFolders")}
      <h3 className="tw-settings-heading">{t("settings.git.decorations")}</h3>
      {flag("gitDecorationsEnabled")}
      {flag("gitEnableStatusBarSync")}
      {flag("gitBlameStatusBarItemEnabled")}
      {flag("gitBlameEditorDecorationEnabled")}
    </>
  );
}
