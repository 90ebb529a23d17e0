// The emoji picker: a search over the names, the ones picked last, then
// every emoji by group. The table is a chunk of its own, loaded on opening.
import { useEffect, useMemo, useRef, useState } from "react";
import { t } from "../../../i18n";
import { readRecentEmoji, rememberEmoji } from "./recent";
import type { EmojiGroup } from "./table";

let table: Promise<readonly EmojiGroup[]> | null = null;
const loadTable = () => (table ??= import("./table").then((m) => m.EMOJI_GROUPS));

export function EmojiPicker({ onPick, onClose }: { onPick(emoji: string): void; onClose(): void }) {
  const [groups, setGroups] = useState<readonly EmojiGroup[] | null>(null);
  const [query, setQuery] = useState("");
  const [recent, setRecent] = useState(readRecentEmoji);
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => {
    void loadTable().then(setGroups);
    search.current?.focus();
  }, []);
  const found = useMemo(() => {
    const q = query.trim().toLowerCase();
    if (groups === null || q === "") return null;
    return groups.flatMap((g) => g.emoji.filter(([, name]) => name.includes(q)));
  }, [groups, query]);
  const pick = (emoji: string) => {
    setRecent(rememberEmoji(emoji));
    onPick(emoji);
  };
  const button = ([emoji, name]: readonly [string, string]) => (
    <button key={emoji} type="button" className="tw-emoji" title={name} aria-label={name} onClick={() => pick(emoji)}>
      {emoji}
    </button>
  );
  return (
    <div className="tw-emoji-picker" role="dialog" aria-label={t("richEditor.emoji")} onKeyDown={(e) => e.key === "Escape" && onClose()}>
      <input
        ref={search}
        className="tw-emoji-search"
        type="search"
        placeholder={t("richEditor.emojiSearch")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
      />
      {groups === null ? (
        <p className="tw-start-note">{t("editor.loading")}</p>
      ) : found !== null ? (
        <div className="tw-emoji-grid">{found.length ? found.slice(0, 200).map(button) : <p className="tw-start-note">{t("richEditor.noEmoji")}</p>}</div>
      ) : (
        <div className="tw-emoji-groups">
          {recent.length > 0 && (
            <section>
              <h3 className="tw-emoji-group">{t("richEditor.recentEmoji")}</h3>
              <div className="tw-emoji-grid">{recent.map((e) => button([e, e]))}</div>
            </section>
          )}
          {groups.map((g) => (
            <section key={g.name}>
              <h3 className="tw-emoji-group">{g.name}</h3>
              <div className="tw-emoji-grid">{g.emoji.map(button)}</div>
            </section>
          ))}
        </div>
      )}
    </div>
  );
}
