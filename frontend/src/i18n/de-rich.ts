// The German texts of the rich editor, its boards and its emoji picker.
import type { richEditorTexts } from "./en-US-rich";
import type { Translated } from "./translated";

export const deRichEditorTexts: Translated<typeof richEditorTexts, "one" | "other"> = {
  attachFile: "Datei anhängen",
  emoji: "Emoji",
  emojiSearch: "Emoji suchen",
  recentEmoji: "Zuletzt verwendet",
  noEmoji: "Kein Emoji hat diesen Namen.",
  unreadable: "{{name}} (nicht lesbar)",
  noSuchNote: "Keine Notiz heißt „{{name}}“",
  mathSource: "Formelquelltext",
  diagramError: "Das Diagramm kann nicht gezeichnet werden: {{reason}}",
  frontMatterError: "Die Front Matter ist kein gültiges YAML: {{reason}}",
  board: {
    newCard: "Karte hinzufügen",
    newColumn: "Spalte hinzufügen",
    columnName: "Spaltenname",
    removeCard: "Karte entfernen",
    untitled: "Ohne Titel",
    columns: "Zu erledigen|In Arbeit|Erledigt",
  },
};
