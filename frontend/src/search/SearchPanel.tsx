// The library's search field and, while it holds a text, the notes that
// match in place of the folders and the note list (which stay mounted,
// hidden, so the first letter typed does not take them down nor clearing
// the field build them again): each with its title and passage, the matches
// marked, found again at every keystroke. Only the rows in view are drawn,
// and a passage is cut only for a row drawn. Arrows choose, Enter (or a
// click) opens the note at its first match, Escape clears.
import { type ReactNode, type RefObject, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { trace } from "../diagnostics";
import { findingOf } from "../finding/indexes";
import { findingView, searchQuery } from "../finding/view";
import { t } from "../i18n";
import { parentOf } from "../vault/model/layout";
import { useStore } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import type { Term } from "./query";
import type { SearchHit, SearchIndex } from "./searchIndex";
import { type Piece, marked, notePassage, occurrences } from "./snippet";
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

// Rows drawn beyond the ones in view, above and below.
const OVERSCAN = 4;
// A row's height until one is measured (the rows are all of one height).
const ROW_GUESS = 64;

// Which rows of a list of `count` rows of one height are in view in its
// scrolling container (given to `scroller`, the list being in it), and the
// way to bring a row into view. A new `list` key starts again at the top.
function useRowWindow(list: RefObject<HTMLElement | null>, count: number, key: string) {
  const [element, scroller] = useState<HTMLElement | null>(null);
  const [top, setTop] = useState(0);
  const [shownKey, setShownKey] = useState(key);
  if (shownKey !== key) {
    setShownKey(key);
    setTop(0);
  }
  const [height, setHeight] = useState(() => window.innerHeight);
  const [row, setRow] = useState(ROW_GUESS);
  useEffect(() => {
    if (element === null) return;
    const scrolled = () => setTop(Math.max(0, element.scrollTop - (list.current?.offsetTop ?? 0)));
    const resized = () => setHeight(element.clientHeight || window.innerHeight);
    resized();
    scrolled();
    element.addEventListener("scroll", scrolled, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(resized);
    observer?.observe(element);
    return () => {
      element.removeEventListener("scroll", scrolled);
      observer?.disconnect();
    };
  }, [element]);
  // The rows' height, read from the first row drawn once the page has laid
  // it out: asking for it at once would lay the whole page out at every
  // keystroke.
  const watched = useRef<{ readonly observer: ResizeObserver; element: Element | null } | null>(null);
  useEffect(() => {
    const element = list.current?.querySelector(".tw-search-item") ?? null;
    const measured = (height: number) => {
      if (height > 0) setRow((now) => (Math.abs(height - now) > 0.5 ? height : now));
    };
    if (typeof ResizeObserver === "undefined") {
      if (element !== null) measured(element.getBoundingClientRect().height);
      return;
    }
    watched.current ??= { observer: new ResizeObserver(([entry]) => measured(entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height)), element: null };
    const now = watched.current;
    if (now.element === element) return;
    if (now.element !== null) now.observer.unobserve(now.element);
    now.element = element;
    if (element !== null) now.observer.observe(element);
  });
  useEffect(() => () => watched.current?.observer.disconnect(), []);
  const first = Math.min(count, Math.max(0, Math.floor(top / row) - OVERSCAN));
  const last = Math.min(count, Math.ceil((top + height) / row) + OVERSCAN);
  const reveal = (index: number) => {
    const box = element;
    if (box === null) return;
    const start = (list.current?.offsetTop ?? 0) + index * row;
    if (start < box.scrollTop) box.scrollTop = start;
    else if (start + row > box.scrollTop + box.clientHeight) box.scrollTop = start + row - box.clientHeight;
  };
  const toTop = () => {
    if (element !== null) element.scrollTop = 0;
  };
  return { scroller, first, last, row, reveal, toTop };
}

function ResultRow({ hit, index, chosen, terms, search, onOpen }: { hit: SearchHit; index: number; chosen: boolean; terms: readonly Term[]; search: SearchIndex; onOpen(index: number): void }) {
  const where = parentOf(hit.path);
  return (
    <li
      role="option"
      aria-selected={chosen}
      aria-posinset={index + 1}
      data-index={index}
      data-path={hit.path}
      data-place={hit.place}
      className={`tw-search-item${chosen ? " tw-selected" : ""}`}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => onOpen(index)}
    >
      <span className="tw-search-title">
        <Marked pieces={marked(hit.title, terms)} />
      </span>
      {where !== "" && <span className="tw-search-where">{where}</span>}
      <span className="tw-search-snippet">
        <Marked pieces={notePassage(search, hit.path, terms)} />
      </span>
    </li>
  );
}

// The field, then the results while it holds a text, else `children` (the
// folders and the note list).
export function LibrarySearch({ workspace, children }: { workspace: Workspace; children: ReactNode }) {
  const { focusSearch } = useStore(findingView(workspace));
  const queryStore = searchQuery(workspace);
  const query = useStore(queryStore);
  const finding = findingOf(workspace.session);
  const version = useStore(finding.version);
  const [chosen, setChosen] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const searching = query.trim() !== "";
  const started = performance.now();
  const result = useMemo(() => finding.search.search(query, { limit: SHOWN_RESULTS }), [finding, query, version]);
  const searched = performance.now();
  const rows = useRowWindow(list, result.hits.length, query);
  useEffect(() => {
    if (focusSearch === 0) return;
    field.current?.focus();
    field.current?.select();
  }, [focusSearch]);
  useEffect(() => {
    setChosen(0);
    rows.toTop();
  }, [query]);
  useEffect(() => rows.reveal(chosen), [chosen]);
  // From the keystroke's render to the results on the page.
  useLayoutEffect(() => {
    if (searching) trace("search.query", { length: query.length, hits: result.total, ms: performance.now() - started, searchMs: searched - started });
  }, [result]);
  const open = (index: number) => {
    const hit = result.hits[index];
    if (hit !== undefined) openAtMatch(workspace, hit.path, finding.search.note(hit.path)?.text, result.terms);
  };
  const setQuery = (text: string) => queryStore.set(text);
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
      <div className="tw-library-browse" hidden={searching}>
        {children}
      </div>
      {searching && (
        <section ref={rows.scroller} id="tw-search-results" className="tw-search-results" aria-live="polite" data-query={query} data-total={result.total}>
          <header className="tw-note-list-header">
            <h2 className="tw-library-heading tw-search-heading">
              <span>{t("finding.search.results", { count: result.total })}</span>
              {result.total > result.hits.length && <span className="tw-search-shown">{t("finding.search.showing", { shown: result.hits.length })}</span>}
            </h2>
            <button type="button" className="tw-link-button" onClick={() => setQuery("")}>
              {t("finding.search.clear")}
            </button>
          </header>
          {result.total === 0 ? (
            <p className="tw-library-empty">{t("finding.search.nothing", { query: query.trim() })}</p>
          ) : (
            <ul
              ref={list}
              className="tw-search-items"
              role="listbox"
              aria-label={t("finding.search.label")}
              style={{ paddingTop: rows.first * rows.row, paddingBottom: (result.hits.length - rows.last) * rows.row }}
            >
              {result.hits.slice(rows.first, rows.last).map((hit, i) => (
                <ResultRow
                  key={hit.path}
                  hit={hit}
                  index={rows.first + i}
                  chosen={rows.first + i === chosen}
                  terms={result.terms}
                  search={finding.search}
                  onOpen={open}
                />
              ))}
            </ul>
          )}
        </section>
      )}
    </>
  );
}
