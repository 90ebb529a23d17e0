// The en-US texts of the rich editor, its boards and its emoji picker.
export const richEditorTexts = {
  attachFile: "Attach File",
  emoji: "Emoji",
  emojiSearch: "Search emoji",
  recentEmoji: "Recently used",
  noEmoji: "No emoji has that name.",
  unreadable: "{{name}} (unreadable)",
  noSuchNote: "No note is named “{{name}}”",
  mathSource: "Math source",
  diagramError: "The diagram cannot be drawn: {{reason}}",
  frontMatterError: "The front matter is not valid YAML: {{reason}}",
  board: {
    newCard: "Add a card",
    newColumn: "Add a column",
    columnName: "Column name",
    removeCard: "Remove card",
    untitled: "Untitled",
    columns: "To do|Doing|Done",
  },
} as const;
