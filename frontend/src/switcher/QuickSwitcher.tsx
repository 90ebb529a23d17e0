// The quick switcher: a field over the notes, attachments and Reader files of
// its scope, titles matched fuzzily first and then the notes whose texts hold
// the text. Tab and Shift+Tab change the scope (kept for the next time),
// arrows choose, Enter or a click opens, Escape closes; a text beginning with
// ">" goes to the command bar.
import { useEffect, useMemo, useRef, useState } from "react";
import { findingOf } from "../finding/indexes";
import { t } from "../i18n";
import { rereadRemembered, showReaderFile } from "../opened/opened";
import { Marked, openAtMatch } from "../search/SearchPanel";
import { notePassage } from "../search/snippet";
import { useStore } from "../window/store";
import { openPaths } from "../workspace/layout";
import type { Workspace } from "../workspace/workspace";
import { SWITCHER_SCOPES, type SwitcherItem, type SwitcherScope, type SwitcherSource, switcherItems } from "./items";
import { readReaderFiles, readScope, writeScope } from "./storage";

export const SWITCHER_LIMIT = 60;
export const COMMANDS_PREFIX = ">";

function useSource(workspace: Workspace): SwitcherSource {
  const shown = useStore(workspace.session.shown);
  const view = useStore(workspace.view);
  const layout = useStore(workspace.layout);
  return useMemo(() => {
    const opened = shown.opened;
    return {
      notes: opened?.notes.map((n) => ({ path: n.path, modifiedAt: n.stat.modifiedAt })) ?? [],
      attachments: opened?.scan.attachments.map((a) => ({ path: a.path, modifiedAt: a.modifiedAt })) ?? [],
      folder: view.folder,
      openTabs: [...openPaths(layout)],
      readerFiles: readReaderFiles(),
    };
  }, [shown, view.folder, layout]);
}

// Each part of a title, marked where the typed text matched it.
function markedTitle(item: SwitcherItem) {
  const pieces: { text: string; hit: boolean }[] = [];
  let at = 0;
  for (const [start, end] of item.ranges) {
    if (start > at) pieces.push({ text: item.title.slice(at, start), hit: false });
    pieces.push({ text: item.title.slice(start, end), hit: true });
    at = end;
  }
  if (at < item.title.length) pieces.push({ text: item.title.slice(at), hit: false });
  return pieces;
}

export function QuickSwitcher({
  workspace,
  initial,
  onCommands,
  onClose,
}: {
  workspace: Workspace;
  initial: string;
  // Hands a text beginning with ">" to the command bar.
  onCommands(text: string): void;
  onClose(): void;
}) {
  const [text, setText] = useState(initial);
  const [scope, setScope] = useState<SwitcherScope>(readScope);
  const [chosen, setChosen] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const finding = findingOf(workspace.session);
  const version = useStore(finding.version);
  const source = useSource(workspace);
  const result = useMemo(() => switcherItems(text, scope, source, finding.search, SWITCHER_LIMIT), [text, scope, source, finding, version]);
  const chosenIndex = Math.min(chosen, Math.max(0, result.items.length - 1));
  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${chosenIndex}"]`)?.scrollIntoView({ block: "nearest" });
  }, [chosenIndex]);

  const changeScope = (next: SwitcherScope) => {
    setScope(next);
    writeScope(next);
    setChosen(0);
  };
  const open = async (item: SwitcherItem | undefined) => {
    if (item === undefined) return;
    onClose();
    if (item.kind === "note") openAtMatch(workspace, item.key, finding.search.note(item.key)?.text, item.via === "text" ? result.terms : []);
    else if (item.kind === "attachment") workspace.openAttachment(item.key);
    else {
      const [remembered] = await rereadRemembered([item.key]);
      if (remembered?.file != null) showReaderFile(remembered.file);
      else workspace.notify("error", t("finding.switcher.unreadable", { title: item.title }));
    }
  };
  const step = (by: number) => {
    const at = SWITCHER_SCOPES.indexOf(scope);
    changeScope(SWITCHER_SCOPES[(at + by + SWITCHER_SCOPES.length) % SWITCHER_SCOPES.length]);
  };

  return (
    <div className="tw-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tw-switcher" role="dialog" aria-modal="true" aria-label={t("finding.switcher.label")} data-scope={scope}>
        <div className="tw-switcher-head">
          <input
            ref={field}
            className="tw-switcher-field"
            value={text}
            placeholder={t("finding.switcher.placeholder")}
            aria-label={t("finding.switcher.label")}
            aria-controls="tw-switcher-list"
            onChange={(e) => {
              const next = e.target.value;
              if (next.startsWith(COMMANDS_PREFIX)) {
                onClose();
                return onCommands(next);
              }
              setText(next);
              setChosen(0);
            }}
            onKeyDown={(e) => {
              if (e.key === "Escape") onClose();
              else if (e.key === "Tab") step(e.shiftKey ? -1 : 1);
              else if (e.key === "ArrowDown") setChosen(Math.min(chosenIndex + 1, result.items.length - 1));
              else if (e.key === "ArrowUp") setChosen(Math.max(chosenIndex - 1, 0));
              else if (e.key === "Enter") void open(result.items[chosenIndex]);
              else return;
              e.preventDefault();
              e.stopPropagation();
            }}
          />
          <div className="tw-switcher-scopes" role="tablist" aria-label={t("finding.switcher.scopes")}>
            {SWITCHER_SCOPES.map((s) => (
              <button
                key={s}
                type="button"
                role="tab"
                tabIndex={-1}
                aria-selected={s === scope}
                data-scope={s}
                className="tw-switcher-scope"
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => changeScope(s)}
              >
                {t(`finding.switcher.scope.${s}`)}
              </button>
            ))}
          </div>
        </div>
        {result.items.length === 0 ? (
          <p className="tw-switcher-nothing">{t(text.trim() === "" ? "finding.switcher.empty" : "finding.switcher.nothing")}</p>
        ) : (
          <ul id="tw-switcher-list" ref={list} className="tw-switcher-items" role="listbox">
            {result.items.map((item, i) => (
              <li
                key={`${item.kind}:${item.key}`}
                role="option"
                aria-selected={i === chosenIndex}
                data-index={i}
                data-kind={item.kind}
                data-key={item.key}
                data-via={item.via}
                className={`tw-switcher-item${i === chosenIndex ? " tw-selected" : ""}`}
                onMouseEnter={() => setChosen(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => void open(item)}
              >
                <span className="tw-switcher-title">
                  <Marked pieces={markedTitle(item)} />
                </span>
                <span className="tw-switcher-kind">{item.via === "text" ? t("finding.switcher.inText") : t(`finding.switcher.kind.${item.kind}`)}</span>
                <span className="tw-switcher-where">{item.where === "" ? t("finding.switcher.topFolder") : item.where}</span>
                {item.via === "text" && (
                  <span className="tw-switcher-snippet">
                    <Marked pieces={notePassage(finding.search, item.key, result.terms, 110)} />
                  </span>
                )}
              </li>
            ))}
          </ul>
        )}
        <p className="tw-switcher-hint">{t("finding.switcher.hint")}</p>
      </div>
    </div>
  );
}
