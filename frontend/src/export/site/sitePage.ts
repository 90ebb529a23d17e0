// One page of the published site: head, the page's body and the footer.
import { escapeHtml } from "../renderMarkdownHtml";
import type { SiteTheme } from "./themes";

export interface SitePage {
  readonly title: string;
  readonly siteTitle: string;
  readonly description: string;
  readonly canonical: string | null;
  readonly assetPrefix: string; // "" or "../"
  readonly theme: SiteTheme;
  readonly body: string;
}

export function sitePage(page: SitePage): string {
  return [
    "<!doctype html>",
    `<html lang="en" data-theme="${page.theme}">`,
    "<head>",
    '  <meta charset="utf-8">',
    '  <meta name="viewport" content="width=device-width, initial-scale=1">',
    `  <meta name="description" content="${escapeHtml(page.description)}">`,
    page.canonical === null ? "  " : `  <link rel="canonical" href="${escapeHtml(page.canonical)}">`,
    `  <title>${escapeHtml(page.title)} · ${escapeHtml(page.siteTitle)}</title>`,
    `  <link rel="stylesheet" href="${page.assetPrefix}assets/theme.css">`,
    "</head>",
    `<body>${page.body}<footer>Published from portable Markdown with Tarnwick.</footer></body>`,
    "</html>",
    "",
  ].join("\n");
}

// A modification time as its UTC date, "2024-05-01".
export function utcDate(ms: number): string {
  const date = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getUTCFullYear()}-${two(date.getUTCMonth() + 1)}-${two(date.getUTCDate())}`;
}
