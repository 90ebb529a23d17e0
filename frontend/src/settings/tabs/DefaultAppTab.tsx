// Default App: which application opens Markdown files (asked for when the
// panel opened) and the claim for Tarnwick.
import { useState } from "react";
import type { MarkdownHandler } from "../../commands";
import { t } from "../../i18n";
import { makeDefault } from "../defaultApp";

export type DefaultAppState =
  | { readonly kind: "asking" }
  | { readonly kind: "known"; readonly handler: MarkdownHandler }
  | { readonly kind: "failed"; readonly text: string };

function describe(handler: MarkdownHandler): string {
  if (handler.isThisApp) return t("settings.defaultApp.isThisApp");
  const app = handler.appName ?? handler.bundleId;
  return app === null ? t("settings.defaultApp.none") : t("settings.defaultApp.other", { app });
}

export function DefaultAppTab({ state, onChange }: { state: DefaultAppState; onChange(state: DefaultAppState): void }) {
  const [claiming, setClaiming] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const claim = async () => {
    setClaiming(true);
    setProblem(null);
    const result = await makeDefault();
    setClaiming(false);
    if (!result.ok) setProblem(result.error);
    else {
      onChange({ kind: "known", handler: result.handler });
      if (!result.handler.isThisApp) setProblem(t("settings.defaultApp.notYet"));
    }
  };
  return (
    <>
      <p className="tw-dialog-text" data-default-app={state.kind === "known" ? String(state.handler.isThisApp) : state.kind}>
        {state.kind === "asking" ? t("settings.defaultApp.asking") : state.kind === "failed" ? state.text : describe(state.handler)}
      </p>
      {problem !== null && (
        <p className="tw-start-error" role="alert">
          {problem}
        </p>
      )}
      <div className="tw-dialog-buttons tw-settings-actions">
        <button
          type="button"
          className="tw-button tw-button-primary"
          data-action="makeDefault"
          disabled={claiming || (state.kind === "known" && state.handler.isThisApp)}
          onClick={() => void claim()}
        >
          {claiming ? t("settings.defaultApp.claiming") : t("settings.defaultApp.makeDefault")}
        </button>
      </div>
    </>
  );
}
