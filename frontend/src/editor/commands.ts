// The formatting commands the menu hands to the active editor, and the
// editor command each one is. Both editors claim them: the rich editor on
// its document, the source editor as edits of the Markdown.
export const EDITOR_COMMAND_NAMES = [
  "heading",
  "paragraph",
  "bold",
  "italic",
  "strike",
  "code",
  "quote",
  "codeBlock",
  "bulletList",
  "orderedList",
  "taskList",
  "clearMarks",
] as const;

export type EditorCommandName = (typeof EDITOR_COMMAND_NAMES)[number];

export type HeadingLevel = 1 | 2 | 3 | 4 | 5 | 6;

export type EditorCommand = { readonly name: "heading"; readonly level: HeadingLevel } | { readonly name: Exclude<EditorCommandName, "heading"> };

export const FORMAT_COMMANDS: Readonly<Record<string, EditorCommand>> = {
  formatHeading1: { name: "heading", level: 1 },
  formatHeading2: { name: "heading", level: 2 },
  formatHeading3: { name: "heading", level: 3 },
  formatHeading4: { name: "heading", level: 4 },
  formatHeading5: { name: "heading", level: 5 },
  formatHeading6: { name: "heading", level: 6 },
  formatParagraph: { name: "paragraph" },
  formatBold: { name: "bold" },
  formatItalic: { name: "italic" },
  formatStrikethrough: { name: "strike" },
  formatCode: { name: "code" },
  formatQuote: { name: "quote" },
  formatCodeBlock: { name: "codeBlock" },
  formatBulletList: { name: "bulletList" },
  formatOrderedList: { name: "orderedList" },
  formatTaskList: { name: "taskList" },
  formatClear: { name: "clearMarks" },
};
