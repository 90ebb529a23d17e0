// The command bar: a field beginning with ">" over every command, ranked by
// ./ranking, each with its shortcut, the disabled ones with the reason.
// Arrows choose, Enter or a click runs, Escape closes; taking away the ">"
// hands the rest of the text to the quick switcher.
import { useEffect, useMemo, useRef, useState } from "react";
import { currentLanguage, t } from "../i18n";
import { COMMANDS, type CommandId } from "./definitions";
import { type CommandContext, reasonFor } from "./enabled";
import { shortcutLabel } from "./keys";
import { commandTitle } from "./menu";
import { rankCommands } from "./ranking";
import "./commands.css";

export function CommandBar({
  text,
  context,
  recent,
  onText,
  onRun,
  onSwitcher,
  onClose,
}: {
  text: string;
  context: CommandContext;
  recent: readonly string[];
  onText(text: string): void;
  onRun(id: CommandId): void;
  // The text without its ">", for the quick switcher; null when there is none.
  onSwitcher: ((text: string) => void) | null;
  onClose(): void;
}) {
  const [chosen, setChosen] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const items = useMemo(() => {
    const entries = COMMANDS.map((c) => ({ id: c.id as CommandId, title: commandTitle(c.id), keywords: c.keywords, shortcut: c.shortcut }));
    const collator = new Intl.Collator(currentLanguage());
    return rankCommands(text.slice(1), entries, recent, collator).map(({ item }) => ({ ...item, reason: reasonFor(item.id, context) }));
  }, [text, context, recent]);
  const chosenIndex = Math.min(chosen, Math.max(0, items.length - 1));
  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    list.current?.querySelector(`[data-index="${chosenIndex}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [chosenIndex]);

  const run = (item: (typeof items)[number] | undefined) => {
    if (item === undefined || item.reason !== null) return;
    onClose();
    onRun(item.id);
  };

  return (
    <div className="tw-dialog-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="tw-command-bar" role="dialog" aria-modal="true" aria-label={t("commandBar.label")}>
        <input
          ref={field}
          className="tw-command-bar-field"
          value={text}
          placeholder={t("commandBar.placeholder")}
          aria-label={t("commandBar.label")}
          aria-controls="tw-command-bar-list"
          onChange={(e) => {
            const next = e.target.value;
            if (!next.startsWith(">")) {
              onClose();
              onSwitcher?.(next);
              return;
            }
            onText(next);
            setChosen(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "Escape") onClose();
            else if (e.key === "ArrowDown") setChosen(Math.min(chosenIndex + 1, items.length - 1));
            else if (e.key === "ArrowUp") setChosen(Math.max(chosenIndex - 1, 0));
            else if (e.key === "Enter") run(items[chosenIndex]);
            else return;
            e.preventDefault();
            e.stopPropagation();
          }}
        />
        {items.length === 0 ? (
          <p className="tw-command-bar-nothing">{t("commandBar.nothing")}</p>
        ) : (
          <ul id="tw-command-bar-list" ref={list} className="tw-command-bar-items" role="listbox">
            {items.map((item, i) => (
              <li
                key={item.id}
                role="option"
                aria-selected={i === chosenIndex}
                aria-disabled={item.reason !== null}
                data-index={i}
                data-command={item.id}
                className={`tw-command-bar-item${i === chosenIndex ? " tw-selected" : ""}`}
                onMouseEnter={() => setChosen(i)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => run(item)}
              >
                <span className="tw-command-bar-title">{item.title}</span>
                <kbd className="tw-command-bar-keys">{shortcutLabel(item.shortcut)}</kbd>
                {item.reason !== null && <span className="tw-command-bar-reason">{item.reason}</span>}
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
