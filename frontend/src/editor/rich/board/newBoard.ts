// The text of a new board note: its front matter and the given columns.
// (Apart from the board itself, so the workspace makes boards without
// loading the editor.)
export function newBoardText(columns: readonly string[]): string {
  return `---\nboard: true\n---\n\n${columns.map((c) => `## ${c}\n`).join("\n")}`;
}
