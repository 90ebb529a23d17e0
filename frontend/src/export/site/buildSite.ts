// The published site, built from the chosen notes: a page per note (links
// between published notes pointing at their pages), the index of cards, the
// theme's stylesheet, a 404 page, the sitemap and a README; sorted by path
// for `fs_write_site`, with the sorted warnings to show.
import type { SiteAsset } from "../../commands";
import type { FrontMatter } from "../../vault/model/frontMatter";
import { escapeHtml, render_markdown_html } from "../renderMarkdownHtml";
import { sitePage, utcDate } from "./sitePage";
import { assignSlugs, normalName } from "./slug";
import { type SiteTheme, themeCss } from "./themes";

export interface SiteNote {
  readonly id: string;
  readonly title: string;
  readonly fileName: string;
  readonly text: string;
  readonly modifiedAt: number;
  readonly words: number;
  readonly frontMatter: FrontMatter;
}

export interface SiteOptions {
  readonly title: string;
  readonly description: string;
  readonly baseUrl: string | null;
  readonly theme: SiteTheme;
}

export interface BuiltSite {
  readonly assets: SiteAsset[];
  readonly warnings: string[];
}

export const DEFAULT_SITE_TITLE = "Tarnwick Site";
const FRONT_MATTER = /^---\r?\n[\s\S]*?\r?\n---(?:\r?\n|$)/;
const WIKI_LINK = /(!?)\[\[([^\]|#]+)(?:#[^\]|]*)?(?:\|([^\]]*))?\]\]/g;
const PICTURE = /!\[[^\]]*\]\(([^)]*)\)|!\[\[([^\]]+)\]\]/g;
const EXCERPT_NOISE = /[#*_>`[\]()]/g;

const bodyOf = (text: string) => text.replace(FRONT_MATTER, "");

// Links between published notes as links to their pages; the others stay.
function withPageLinks(text: string, targets: ReadonlyMap<string, string>): string {
  return text.replace(WIKI_LINK, (whole, embed: string, target: string, alias: string | undefined) => {
    const slug = embed === "" ? targets.get(normalName(target.trim())) : undefined;
    return slug === undefined ? whole : `[${alias ?? target}](${slug}.html)`;
  });
}

function refersToLocalFiles(text: string): boolean {
  for (const match of text.matchAll(PICTURE)) {
    const target = (match[1] ?? match[2] ?? "").trim();
    if (!/^(https?:\/\/|data:)/i.test(target)) return true;
  }
  return false;
}

function excerpt(note: SiteNote, body: string): string {
  const description = note.frontMatter.description;
  const line = description ?? body.split(/\r\n|\r|\n/).map((l) => l.replace(EXCERPT_NOISE, "").trim()).find((l) => l !== "") ?? "";
  return Array.from(line).slice(0, 220).join("");
}

const minutes = (words: number) => Math.max(1, Math.floor(words / 220));

export function buildSite(notes: readonly SiteNote[], options: SiteOptions): BuiltSite {
  const siteTitle = options.title.trim() || DEFAULT_SITE_TITLE;
  const base = options.baseUrl === null || options.baseUrl.trim() === "" ? null : options.baseUrl.trim().replace(/\/+$/, "");
  const slugs = assignSlugs(notes);
  const targets = new Map<string, string>();
  for (const note of notes) {
    const slug = slugs.get(note.id) as string;
    for (const name of [note.title, note.fileName, note.fileName.replace(/\.md$/i, "")]) {
      const key = normalName(name);
      if (!targets.has(key)) targets.set(key, slug);
    }
  }
  const collator = new Intl.Collator(undefined, { numeric: true });
  const ordered = [...notes].sort((a, b) => b.modifiedAt - a.modifiedAt || collator.compare(a.title, b.title));
  const warnings: string[] = [];
  const assets: SiteAsset[] = [];
  const cards: string[] = [];
  const urls: string[] = [];
  for (const note of ordered) {
    const slug = slugs.get(note.id) as string;
    const body = bodyOf(note.text);
    const date = utcDate(note.modifiedAt);
    if (refersToLocalFiles(body))
      warnings.push(`${note.title} references local attachments; copy those files beside the published site if the browser cannot resolve them.`);
    const article = [
      "<article>",
      `  <p class="eyebrow"><a href="../index.html">${escapeHtml(siteTitle)}</a></p>`,
      `  <h1>${escapeHtml(note.title)}</h1>`,
      `  <p class="meta">Updated ${date} · ${minutes(note.words)} min read</p>`,
      `  ${render_markdown_html(withPageLinks(body, targets))}`,
      "</article>",
    ].join("\n");
    const page = `notes/${slug}.html`;
    assets.push({
      path: page,
      contents: sitePage({
        title: note.title,
        siteTitle,
        description: note.frontMatter.description ?? options.description,
        canonical: base === null ? null : `${base}/${page}`,
        assetPrefix: "../",
        theme: options.theme,
        body: article,
      }),
    });
    cards.push(
      [
        '<li class="note-card">',
        `  <a href="notes/${escapeHtml(slug)}.html"><h2>${escapeHtml(note.title)}</h2></a>`,
        `  <p>${escapeHtml(excerpt(note, body))}</p>`,
        `  <span>Updated ${date}</span>`,
        "</li>",
      ].join("\n"),
    );
    if (base !== null) urls.push(`<url><loc>${escapeHtml(`${base}/${page}`)}</loc><lastmod>${date}</lastmod></url>`);
  }
  const hero = [
    '<header class="site-hero">',
    '  <p class="eyebrow">Published with Tarnwick</p>',
    `  <h1>${escapeHtml(siteTitle)}</h1>`,
    `  <p>${escapeHtml(options.description)}</p>`,
    "</header>",
  ].join("\n");
  assets.push({
    path: "index.html",
    contents: sitePage({
      title: siteTitle,
      siteTitle,
      description: options.description,
      canonical: base,
      assetPrefix: "",
      theme: options.theme,
      body: `${hero}\n<main><ul class="note-grid">${cards.join("\n")}</ul></main>`,
    }),
  });
  assets.push({ path: "assets/theme.css", contents: themeCss(options.theme) });
  assets.push({
    path: "404.html",
    contents: sitePage({
      title: "Page not found",
      siteTitle,
      description: "The requested page could not be found.",
      canonical: null,
      assetPrefix: "",
      theme: options.theme,
      body: '<main class="empty"><p class="eyebrow">404</p><h1>Page not found</h1><p><a href="index.html">Return home</a></p></main>',
    }),
  });
  assets.push({
    path: "sitemap.xml",
    contents: `<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">${urls.join("")}</urlset>`,
  });
  assets.push({
    path: "README.txt",
    contents: [
      siteTitle,
      "",
      "Open index.html to preview this static site.",
      "Upload the whole folder to any static host, or commit it to a repository that your git host publishes as a website.",
      "No Tarnwick account, runtime, database, or tracking script is required.",
      "",
    ].join("\n"),
  });
  assets.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  warnings.sort();
  return { assets, warnings };
}
