// The inspector beside the open note: the notes that link to it, each link
// with its line; the notes it links to; the links that name no note; and its
// details. A click on a note opens it, on a line opens the note there.
import { useEffect, useMemo, useRef } from "react";
import { openLocalGraph } from "../finding/actions";
import { findingOf } from "../finding/indexes";
import { findingView, changeFindingView } from "../finding/view";
import { currentLanguage, t } from "../i18n";
import type { LinkAt } from "../links/linkIndex";
import type { OpenedVault } from "../vault/model/open";
import { useStore } from "../window/store";
import { activeTab, documentOf } from "../workspace/layout";
import { noteTitle } from "../workspace/noteOrder";
import type { Workspace } from "../workspace/workspace";
import { NoteTimeline } from "../scm/Timeline";
import { noteDetails } from "./details";
import "../finding/finding.css";

function openAt(workspace: Workspace, path: string, offset?: number): void {
  if (offset !== undefined && workspace.session.documents.get(path) === undefined) workspace.rememberPlace(path, offset);
  workspace.select([path]);
  workspace.openNote(path, { permanent: true });
}

// A link's line, the link itself marked.
function LinkLine({ link, onOpen }: { link: LinkAt; onOpen(): void }) {
  const { lineText, column, length } = link;
  return (
    <button type="button" className="tw-inspector-line" onClick={onOpen}>
      {lineText.slice(0, column)}
      <mark>{lineText.slice(column, column + length)}</mark>
      {lineText.slice(column + length)}
    </button>
  );
}

function Section({ id, title, count, children }: { id: string; title: string; count?: number; children: React.ReactNode }) {
  return (
    <section className="tw-inspector-section" data-section={id} aria-label={title} tabIndex={-1}>
      <h3 className="tw-inspector-heading">
        {title}
        {count !== undefined && count > 0 && ` · ${count}`}
      </h3>
      {children}
    </section>
  );
}

function when(ms: number): string {
  return ms > 0 ? new Date(ms).toLocaleString(currentLanguage(), { dateStyle: "medium", timeStyle: "short" }) : t("finding.inspector.unknown");
}

export function Inspector({ workspace, opened }: { workspace: Workspace; opened: OpenedVault }) {
  const view = useStore(findingView(workspace));
  const layout = useStore(workspace.layout);
  const finding = findingOf(workspace.session);
  const version = useStore(finding.version);
  const backlinksSection = useRef<HTMLDivElement>(null);
  const tab = activeTab(layout);
  const path = tab === null ? null : documentOf(tab);
  const note = path === null ? undefined : opened.notes.find((n) => n.path === path);
  const links = useMemo(
    () => (path === null ? null : { back: finding.links.backlinks(path), out: finding.links.outgoing(path) }),
    [finding, path, version],
  );
  useEffect(() => {
    if (view.focusBacklinks === 0) return;
    const section = backlinksSection.current?.querySelector<HTMLElement>('[data-section="backlinks"]');
    section?.scrollIntoView({ block: "start" });
    section?.focus();
  }, [view.focusBacklinks, path]);
  const text = path === null ? undefined : (finding.search.note(path)?.text ?? note?.text ?? undefined);
  const details = note !== undefined && text !== undefined ? noteDetails(note, text) : null;
  return (
    <aside className="tw-inspector" aria-label={t("finding.inspector.label")} data-note={path ?? ""}>
      <div className="tw-inspector-head">
        <h2 className="tw-library-heading">{path === null ? t("finding.inspector.label") : noteTitle(path)}</h2>
        {path !== null && (
          <button type="button" className="tw-link-button" data-action="local-graph" onClick={() => openLocalGraph(workspace, path)}>
            {t("finding.inspector.localGraph")}
          </button>
        )}
        <button type="button" className="tw-link-button" onClick={() => changeFindingView(workspace, { inspector: false })}>
          {t("finding.inspector.close")}
        </button>
      </div>
      {path === null || links === null ? (
        <p className="tw-inspector-empty tw-inspector-section">{t("finding.inspector.noNote")}</p>
      ) : (
        <div ref={backlinksSection}>
          <Section id="backlinks" title={t("finding.inspector.backlinks")} count={links.back.length}>
            {links.back.length === 0 ? (
              <p className="tw-inspector-empty">{t("finding.inspector.noBacklinks")}</p>
            ) : (
              <ul className="tw-inspector-list">
                {links.back.map((back) => (
                  <li key={back.source} data-source={back.source}>
                    <button type="button" className="tw-inspector-note" onClick={() => openAt(workspace, back.source)}>
                      {noteTitle(back.source)}
                    </button>
                    {back.links.map((link, i) => (
                      <LinkLine key={i} link={link} onOpen={() => openAt(workspace, back.source, link.offset)} />
                    ))}
                  </li>
                ))}
              </ul>
            )}
          </Section>
          <Section id="outgoing" title={t("finding.inspector.outgoing")} count={links.out.resolved.length}>
            {links.out.resolved.length === 0 ? (
              <p className="tw-inspector-empty">{t("finding.inspector.noOutgoing")}</p>
            ) : (
              <ul className="tw-inspector-list">
                {links.out.resolved.map((out) => (
                  <li key={out.path} data-target={out.path}>
                    <button type="button" className="tw-inspector-note" onClick={() => openAt(workspace, out.path)}>
                      {noteTitle(out.path)}
                    </button>{" "}
                    <span className="tw-inspector-empty">{t("finding.inspector.linkCount", { count: out.links.length })}</span>
                  </li>
                ))}
              </ul>
            )}
          </Section>
          <Section id="unresolved" title={t("finding.inspector.unresolved")} count={links.out.unresolved.length}>
            {links.out.unresolved.length === 0 ? (
              <p className="tw-inspector-empty">{t("finding.inspector.noUnresolved")}</p>
            ) : (
              <ul className="tw-inspector-list">
                {links.out.unresolved.map((missing) => (
                  <li key={missing.target} data-unresolved={missing.target}>
                    {missing.links.map((link, i) => (
                      <LinkLine key={i} link={link} onOpen={() => openAt(workspace, path, link.offset)} />
                    ))}
                  </li>
                ))}
              </ul>
            )}
          </Section>
          {details !== null && (
            <Section id="details" title={t("finding.inspector.details")}>
              <dl className="tw-inspector-details">
                <dt>{t("finding.inspector.path")}</dt>
                <dd data-detail="path">{details.path}</dd>
                <dt>{t("finding.inspector.created")}</dt>
                <dd data-detail="created">
                  {when(details.createdAt)}
                  {details.createdFrom !== null && details.createdAt > 0 && (
                    <span className="tw-inspector-empty"> ({t(`finding.inspector.createdFrom.${details.createdFrom}`)})</span>
                  )}
                </dd>
                <dt>{t("finding.inspector.modified")}</dt>
                <dd data-detail="modified">{when(details.modifiedAt)}</dd>
                <dt>{t("finding.inspector.words")}</dt>
                <dd data-detail="words">{details.words.toLocaleString(currentLanguage())}</dd>
                <dt>{t("finding.inspector.id")}</dt>
                <dd data-detail="id">{details.id}</dd>
                <dt>{t("finding.inspector.favourite")}</dt>
                <dd>
                  <input
                    type="checkbox"
                    data-detail="favourite"
                    checked={details.favourite}
                    aria-label={t("finding.inspector.favourite")}
                    onChange={() => void workspace.toggleFavourite(details.path)}
                  />
                </dd>
                <dt>{t("finding.inspector.pinned")}</dt>
                <dd>
                  <input
                    type="checkbox"
                    data-detail="pinned"
                    checked={details.pinned}
                    aria-label={t("finding.inspector.pinned")}
                    onChange={() => void workspace.togglePinned(details.path)}
                  />
                </dd>
              </dl>
            </Section>
          )}
          <NoteTimeline workspace={workspace} path={path} />
        </div>
      )}
    </aside>
  );
}
