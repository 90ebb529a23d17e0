// The website publishing dialog: the site's title, description, public URL
// and theme, whether drafts and locked notes may go, the ticked list of the
// notes that will; "Choose a folder…" builds the site and writes it there,
// then the folder and what is worth checking are shown.
import { useMemo, useState } from "react";
import { errorText, invoke } from "../bridge";
import { trace } from "../diagnostics";
import { t } from "../i18n";
import type { Workspace } from "../workspace/workspace";
import { type PublishCandidate, closePublishDialog, publishCandidates } from "./publishing";
import { buildSite } from "./site/buildSite";
import { eligibleNotes, isDraft, publicUrlProblem } from "./site/eligibility";
import { SITE_THEMES, type SiteTheme } from "./site/themes";

type Outcome = { readonly kind: "writing" } | { readonly kind: "written"; readonly folder: string; readonly warnings: readonly string[] } | { readonly kind: "failed"; readonly reason: string };

export function PublishDialog({ workspace, vaultName }: { workspace: Workspace; vaultName: string }) {
  const [title, setTitle] = useState(vaultName);
  const [description, setDescription] = useState("");
  const [url, setUrl] = useState("");
  const [theme, setTheme] = useState<SiteTheme>("journal");
  const [includeDrafts, setIncludeDrafts] = useState(false);
  const [includeLocked, setIncludeLocked] = useState(false);
  const [unticked, setUnticked] = useState<ReadonlySet<string>>(new Set());
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const candidates = useMemo(() => publishCandidates(workspace), [workspace]);
  const collator = useMemo(() => new Intl.Collator(undefined, { numeric: true }), []);
  const eligible = eligibleNotes(candidates, { includeDrafts, includeLocked }, collator);
  const chosen = eligible.filter((note) => !unticked.has(note.id));
  const badUrl = publicUrlProblem(url);
  const refusal = chosen.length === 0 ? t("publish.needsNote") : title.trim() === "" ? t("publish.needsTitle") : badUrl ? t("publish.badUrl") : null;

  const tick = (note: PublishCandidate, on: boolean) =>
    setUnticked((before) => {
      const next = new Set(before);
      if (on) next.delete(note.id);
      else next.add(note.id);
      return next;
    });

  const publish = async () => {
    const started = performance.now();
    const site = buildSite(chosen, { title, description, baseUrl: url.trim() === "" ? null : url, theme });
    trace("publish.build", { ms: performance.now() - started, notes: chosen.length, files: site.assets.length });
    setOutcome({ kind: "writing" });
    try {
      const writing = performance.now();
      const folder = await invoke("fs_write_site", { assets: site.assets });
      trace("publish.write", { ms: performance.now() - writing, written: folder !== null });
      setOutcome(folder === null ? null : { kind: "written", folder, warnings: site.warnings });
    } catch (error) {
      setOutcome({ kind: "failed", reason: errorText(error) });
    }
  };

  return (
    <div className="tw-dialog-backdrop" onKeyDown={(e) => e.key === "Escape" && closePublishDialog()}>
      <div className="tw-dialog tw-publish" role="dialog" aria-modal="true" aria-labelledby="tw-publish-title">
        <h2 id="tw-publish-title" className="tw-dialog-title">
          {t("publish.title")}
        </h2>
        {outcome?.kind === "written" ? (
          <section className="tw-publish-done" data-state="written">
            <p className="tw-dialog-text" data-folder={outcome.folder}>
              {t("publish.written", { folder: outcome.folder })}
            </p>
            {outcome.warnings.length > 0 && (
              <>
                <h3 className="tw-publish-heading">{t("publish.warnings")}</h3>
                <ul className="tw-publish-warnings">
                  {outcome.warnings.map((w) => (
                    <li key={w}>{w}</li>
                  ))}
                </ul>
              </>
            )}
            <div className="tw-dialog-buttons">
              <button type="button" className="tw-button tw-button-primary" data-action="close" onClick={closePublishDialog}>
                {t("publish.close")}
              </button>
            </div>
          </section>
        ) : (
          <>
            <div className="tw-publish-body">
              <div className="tw-publish-fields">
                <label className="tw-dialog-label">
                  {t("publish.siteTitle")}
                  <input className="tw-dialog-input" name="title" value={title} onChange={(e) => setTitle(e.target.value)} />
                </label>
                <label className="tw-dialog-label">
                  {t("publish.description")}
                  <textarea className="tw-dialog-input" name="description" rows={2} value={description} onChange={(e) => setDescription(e.target.value)} />
                </label>
                <label className="tw-dialog-label">
                  {t("publish.publicUrl")}
                  <input
                    className="tw-dialog-input"
                    name="url"
                    type="url"
                    placeholder="https://"
                    aria-invalid={badUrl}
                    value={url}
                    onChange={(e) => setUrl(e.target.value)}
                  />
                </label>
                {badUrl && <p className="tw-publish-error" role="alert">{t("publish.badUrl")}</p>}
                <label className="tw-dialog-label">
                  {t("publish.theme")}
                  <select className="tw-dialog-input" name="theme" value={theme} onChange={(e) => setTheme(e.target.value as SiteTheme)}>
                    {SITE_THEMES.map((name) => (
                      <option key={name} value={name}>
                        {t(`publish.themes.${name}`)}
                      </option>
                    ))}
                  </select>
                </label>
                <label className="tw-check">
                  <input type="checkbox" name="drafts" checked={includeDrafts} onChange={(e) => setIncludeDrafts(e.target.checked)} />
                  {t("publish.includeDrafts")}
                </label>
                <label className="tw-check">
                  <input type="checkbox" name="locked" checked={includeLocked} onChange={(e) => setIncludeLocked(e.target.checked)} />
                  {t("publish.includeLocked")}
                </label>
              </div>
              <div className="tw-publish-notes">
                <h3 className="tw-publish-heading">{t("publish.notes")}</h3>
                {eligible.length === 0 ? (
                  <p className="tw-publish-empty">{t("publish.nothingEligible")}</p>
                ) : (
                  <ul className="tw-publish-list">
                    {eligible.map((note) => (
                      <li key={note.id}>
                        <label className="tw-check" data-note={note.fileName}>
                          <input type="checkbox" checked={!unticked.has(note.id)} onChange={(e) => tick(note, e.target.checked)} />
                          <span className="tw-publish-note">{note.title}</span>
                          {isDraft(note.frontMatter) && <span className="tw-badge">{t("publish.draft")}</span>}
                        </label>
                      </li>
                    ))}
                  </ul>
                )}
              </div>
            </div>
            {outcome?.kind === "failed" && <p className="tw-publish-error" role="alert">{t("publish.failed", { reason: outcome.reason })}</p>}
            <div className="tw-dialog-buttons">
              <span className="tw-publish-count">{t("publish.chosen", { count: chosen.length })}</span>
              <button type="button" className="tw-button" data-action="cancel" onClick={closePublishDialog}>
                {t("publish.cancel")}
              </button>
              <button
                type="button"
                className="tw-button tw-button-primary"
                data-action="choose-folder"
                disabled={refusal !== null || outcome?.kind === "writing"}
                title={refusal ?? undefined}
                onClick={() => void publish()}
              >
                {outcome?.kind === "writing" ? t("publish.writing") : t("publish.chooseFolder")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
