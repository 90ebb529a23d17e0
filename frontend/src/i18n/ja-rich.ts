// The ja texts of the rich editor, its boards and its emoji picker.
import type { richEditorTexts as enRichEditor } from "./en-US-rich";
import type { Translated } from "./translated";

export const richEditorTexts: Translated<typeof enRichEditor, "other"> = {
  attachFile: "ファイルを添付",
  emoji: "絵文字",
  emojiSearch: "絵文字を検索",
  recentEmoji: "最近使った項目",
  noEmoji: "その名前の絵文字はありません。",
  unreadable: "{{name}}（読み込めません）",
  noSuchNote: "「{{name}}」という名前のノートはありません",
  mathSource: "数式のソース",
  diagramError: "図を描画できません: {{reason}}",
  frontMatterError: "フロントマターが有効な YAML ではありません: {{reason}}",
  board: {
    newCard: "カードを追加",
    newColumn: "列を追加",
    columnName: "列の名前",
    removeCard: "カードを削除",
    untitled: "無題",
    columns: "未着手|進行中|完了",
  },
};
