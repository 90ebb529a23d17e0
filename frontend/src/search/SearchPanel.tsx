// The library's search field and, while it holds a text, the notes that
// match in place of the folders and the note list: each with its title and
// passage, the matches marked, found again at every keystroke. Arrows choose,
// Enter (or a click) opens the note at its first match, Escape clears.
import { type ReactNode, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { trace } from "../diagnostics";
import { findingOf } from "../finding/indexes";
import { changeFindingView, findingView } from "../finding/view";
import { t } from "../i18n";
import { parentOf } from "../vault/model/layout";
import { useStore } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import type { Term } from "./query";
import { type Piece, marked, occurrences, snippet } from "./snippet";
import "../finding/finding.css";

export const SHOWN_RESULTS = 50;

export function Marked({ pieces }: { pieces: readonly Piece[] }) {
  return pieces.map((piece, i) => (piece.hit ? <mark key={i}>{piece.text}</mark> : <span key={i}>{piece.text}</span>));
}

// Opens a note of the vault where the terms first occur in it.
export function openAtMatch(workspace: Workspace, path: string, text: string | undefined, terms: readonly Term[]): void {
  const first = text === undefined ? undefined : occurrences(text, terms)[0];
  if (first !== undefined && workspace.session.documents.get(path) === undefined) workspace.rememberPlace(path, first[0]);
  workspace.select([path]);
  workspace.openNote(path, { permanent: true });
}

// The field, then the results while it holds a text, else `children` (the
// folders and the note list).
export function LibrarySearch({ workspace, children }: { workspace: Workspace; children: ReactNode }) {
  const view = useStore(findingView(workspace));
  const finding = findingOf(workspace.session);
  const version = useStore(finding.version);
  const [chosen, setChosen] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const query = view.query;
  const searching = query.trim() !== "";
  const started = performance.now();
  const result = useMemo(() => finding.search.search(query, { limit: SHOWN_RESULTS }), [finding, query, version]);
  useEffect(() => {
    if (view.focusSearch === 0) return;
    field.current?.focus();
    field.current?.select();
  }, [view.focusSearch]);
  useEffect(() => setChosen(0), [query]);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${chosen}"]`)?.scrollIntoView({ block: "nearest" });
  }, [chosen]);
  // From the keystroke's render to the results on the page.
  useLayoutEffect(() => {
    if (searching) trace("search.query", { length: query.length, hits: result.total, ms: performance.now() - started });
  }, [result]);
  const open = (index: number) => {
    const hit = result.hits[index];
    if (hit !== undefined) openAtMatch(workspace, hit.path, finding.search.note(hit.path)?.text, result.terms);
  };
  const setQuery = (text: string) => changeFindingView(workspace, { query: text });
  return (
    <>
      <div className="tw-search" role="search">
        <input
          ref={field}
          type="search"
          className="tw-search-field"
          value={query}
          placeholder={t("finding.search.placeholder")}
          aria-label={t("finding.search.label")}
          aria-controls="tw-search-results"
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape" && query !== "") setQuery("");
            else if (e.key === "ArrowDown") setChosen(Math.min(chosen + 1, result.hits.length - 1));
            else if (e.key === "ArrowUp") setChosen(Math.max(chosen - 1, 0));
            else if (e.key === "Enter" && searching) open(chosen);
            else return;
            e.preventDefault();
          }}
        />
      </div>
      {!searching ? (
        children
      ) : (
        <section id="tw-search-results" className="tw-search-results" aria-live="polite" data-query={query} data-total={result.total}>
          <header className="tw-note-list-header">
            <h2 className="tw-library-heading">
              {t("finding.search.results", { count: result.total })}
              {result.total > result.hits.length && ` · ${t("finding.search.showing", { shown: result.hits.length })}`}
            </h2>
            <button type="button" className="tw-link-button" onClick={() => setQuery("")}>
              {t("finding.search.clear")}
            </button>
          </header>
          {result.total === 0 ? (
            <p className="tw-library-empty">{t("finding.search.nothing", { query: query.trim() })}</p>
          ) : (
            <ul ref={list} className="tw-search-items" role="listbox" aria-label={t("finding.search.label")}>
              {result.hits.map((hit, i) => (
                <li
                  key={hit.path}
                  role="option"
                  aria-selected={i === chosen}
                  data-index={i}
                  data-path={hit.path}
                  data-place={hit.place}
                  className={`tw-search-item${i === chosen ? " tw-selected" : ""}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => open(i)}
                >
                  <span className="tw-search-title">
                    <Marked pieces={marked(hit.title, result.terms)} />
                  </span>
                  {parentOf(hit.path) !== "" && <span className="tw-search-where">{parentOf(hit.path)}</span>}
                  <span className="tw-search-snippet">
                    <Marked pieces={snippet(finding.search.note(hit.path)?.text ?? "", result.terms)} />
                  </span>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
    </>
  );
}
