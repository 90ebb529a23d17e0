// "Export Note as HTML…": one standalone page of the note, print-friendly,
// saved where the user chooses; and the texts "Copy as Markdown" and "Copy
// as HTML" put on the clipboard.
import { EXPORT_STYLESHEET } from "./exportStylesheet";
import { escapeHtml, render_markdown_html } from "./renderMarkdownHtml";

export function exportPage(title: string, markdown: string): string {
  const rendered = render_markdown_html(markdown);
  const content = /^\s*<h1/i.test(rendered) || title === "" ? rendered : `<h1>${escapeHtml(title)}</h1>\n${rendered}`;
  return [
    "<!doctype html>",
    "<html>",
    "<head>",
    '  <meta charset="utf-8">',
    '  <meta name="viewport" content="width=device-width, initial-scale=1">',
    `  <title>${escapeHtml(title)}</title>`,
    `  <style>${EXPORT_STYLESHEET}</style>`,
    "</head>",
    "<body>",
    content,
    "</body>",
    "</html>",
    "",
  ].join("\n");
}

export const exportFileName = (title: string) => `${title}.html`;
