// The published site: every file of a three-note site byte for byte against
// the golden folder, its sitemap well-formed for xmllint and every relative
// link naming a written file; then the rules as tables (slugs, reading time,
// no public URL, drafts and what the dialog offers).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, posix, relative } from "node:path";
import { buildSite, type SiteOptions } from "@src/export/site/buildSite";
import { eligibleNotes, isDraft, publicUrlProblem } from "@src/export/site/eligibility";
import { assignSlugs, slugOf } from "@src/export/site/slug";
import { SITE_THEMES, themeCss } from "@src/export/site/themes";
import { readFrontMatter } from "@src/vault/model/frontMatter";
import { THREE_NOTES, siteNote } from "./siteNotes";

const GOLDEN = join(__dirname, "golden");
const OPTIONS: SiteOptions = { title: " Coffee & Bread ", description: 'A "small" site', baseUrl: "https://notes.example.org/", theme: "journal" };

function filesUnder(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? filesUnder(path) : [path];
  });
}

describe("a three-note site", () => {
  const site = buildSite(THREE_NOTES, OPTIONS);

  it("is exactly the golden files, sorted by path", () => {
    const golden = filesUnder(join(GOLDEN, "site"))
      .map((path) => relative(join(GOLDEN, "site"), path).split("\\").join("/"))
      .sort((a, b) => (a < b ? -1 : 1));
    expect(site.assets.map((asset) => asset.path)).toEqual(golden);
    expect(golden).toEqual(["404.html", "README.txt", "assets/theme.css", "index.html", "notes/cafe-crawl.html", "notes/market-day.html", "notes/notes.html", "sitemap.xml"]);
    for (const asset of site.assets) expect(asset.contents, asset.path).toBe(readFileSync(join(GOLDEN, "site", asset.path), "utf8"));
  });

  it("warns about the note with local pictures, sorted", () => {
    expect(site.warnings).toEqual(JSON.parse(readFileSync(join(GOLDEN, "warnings.json"), "utf8")));
  });

  it("has a sitemap xmllint reads", () => {
    const folder = mkdtempSync(join(tmpdir(), "tw-sitemap-"));
    try {
      for (const options of [OPTIONS, { ...OPTIONS, baseUrl: null }]) {
        const sitemap = buildSite(THREE_NOTES, options).assets.find((a) => a.path === "sitemap.xml")?.contents ?? "";
        const file = join(folder, "sitemap.xml");
        writeFileSync(file, sitemap);
        expect(() => execFileSync("xmllint", ["--noout", file], { stdio: "pipe" })).not.toThrow();
      }
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it("links only to files it writes", () => {
    const written = new Set(site.assets.map((asset) => asset.path));
    const linked: string[] = [];
    for (const asset of site.assets.filter((a) => a.path.endsWith(".html")))
      for (const match of asset.contents.matchAll(/(?:href|src)="([^"]+)"/g)) {
        const target = match[1].replace(/&amp;/g, "&").split("#")[0];
        if (/^[a-z][a-z0-9+.-]*:/i.test(target) || target === "map.png") continue; // outside, and the warned-of picture
        linked.push(posix.normalize(posix.join(posix.dirname(asset.path), target)));
      }
    expect(linked.length).toBeGreaterThan(10);
    for (const target of linked) expect(written.has(target), target).toBe(true);
  });
});

describe("slugs", () => {
  it.each([
    ["Café Crawl", "cafe-crawl"],
    ["  Hello, World!  ", "hello-world"],
    ["Ünïcödé 2024 — notes", "unicode-2024-notes"],
    ["日本語", "note"],
    ["", "note"],
    ["a".repeat(90), "a".repeat(80)],
    [`${"ab ".repeat(26)}cd`, `${"ab-".repeat(26)}cd`.slice(0, 80).replace(/-$/, "")],
  ])("%j gives %j", (title, slug) => expect(slugOf(title)).toBe(slug));

  it("gives Café and Cafe cafe and cafe-2, the smaller id first", () => {
    const slugs = assignSlugs([
      { id: "b", title: "Cafe" },
      { id: "a", title: "Café" },
      { id: "c", title: "café" },
    ]);
    expect([slugs.get("a"), slugs.get("b"), slugs.get("c")]).toEqual(["cafe", "cafe-2", "cafe-3"]);
  });
});

const pageOf = (notes: Parameters<typeof buildSite>[0], options: SiteOptions, path: string) =>
  buildSite(notes, options).assets.find((asset) => asset.path === path)?.contents ?? "";

describe("reading time", () => {
  it.each([
    [0, "1 min read"],
    [219, "1 min read"],
    [440, "2 min read"],
    [660, "3 min read"],
  ])("%i words read as %s", (words, shown) => {
    const note = siteNote("a", "Long.md", `${"word ".repeat(words)}\n`, 0);
    expect(note.words).toBe(words);
    expect(pageOf([note], OPTIONS, "notes/long.html")).toContain(`<p class="meta">Updated 1970-01-01 · ${shown}</p>`);
  });
});

describe("without a public URL", () => {
  const site = buildSite(THREE_NOTES, { ...OPTIONS, baseUrl: null });
  it("writes an empty urlset", () =>
    expect(site.assets.find((a) => a.path === "sitemap.xml")?.contents).toBe(
      '<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9"></urlset>',
    ));
  it("gives no page a canonical link, its line left blank", () => {
    for (const asset of site.assets.filter((a) => a.path.endsWith(".html"))) {
      expect(asset.contents).not.toContain("canonical");
      expect(asset.contents.split("\n")[6]).toBe("  ");
    }
  });
  it("titles an untitled site Tarnwick Site", () =>
    expect(pageOf(THREE_NOTES, { ...OPTIONS, title: "  ", baseUrl: null }, "README.txt").split("\n")[0]).toBe("Tarnwick Site"));
});

describe("drafts and the notes offered", () => {
  it.each([
    ["draft: true", true],
    ["draft: yes", true],
    ["draft: 1", true],
    ["draft: True", true],
    ["draft: false", false],
    ["draft: 0", false],
    ["status: draft", true],
    ["status: DRAFT", true],
    ["status: published", false],
    ["title: x", false],
  ])("%s is a draft: %s", (line, draft) => expect(isDraft(readFrontMatter(`---\n${line}\n---\nbody`))).toBe(draft));

  const candidates = [
    { title: "Note 10", frontMatter: readFrontMatter("x"), locked: false },
    { title: "Note 9", frontMatter: readFrontMatter("---\nstatus: draft\n---\n"), locked: false },
    { title: "Note 2", frontMatter: readFrontMatter("x"), locked: true },
    { title: "apple", frontMatter: readFrontMatter("x"), locked: false },
  ];
  const collator = new Intl.Collator("en", { numeric: true });
  it.each([
    [false, false, ["apple", "Note 10"]],
    [true, false, ["apple", "Note 9", "Note 10"]],
    [false, true, ["apple", "Note 2", "Note 10"]],
    [true, true, ["apple", "Note 2", "Note 9", "Note 10"]],
  ])("drafts %s, locked %s: %j, by title with numbers by value", (includeDrafts, includeLocked, titles) =>
    expect(eligibleNotes(candidates, { includeDrafts, includeLocked }, collator).map((n) => n.title)).toEqual(titles));

  it.each([
    ["", false],
    ["   ", false],
    ["https://notes.example.org", false],
    ["http://example.org/blog/", false],
    ["example.org", true],
    ["ftp://example.org", true],
    ["javascript:alert(1)", true],
    ["https://", true],
  ])("the public URL %j is refused: %s", (text, refused) => expect(publicUrlProblem(text)).toBe(refused));
});

describe("themes", () => {
  it.each(SITE_THEMES.map((theme) => [theme]))("%s starts with its variables", (theme) => {
    const css = themeCss(theme);
    expect(css).toMatch(/^:root\{--bg:[^;]+;--paper:[^;]+;--text:[^;]+;--muted:[^;]+;--accent:[^;]+;--line:[^;]+;--font:[^;]+;color-scheme:light dark\}/);
  });
  it("midnight's values", () =>
    expect(themeCss("midnight").split("}")[0]).toBe(
      ":root{--bg:#07111f;--paper:#0d1b2c;--text:#edf7ff;--muted:#9bb3c8;--accent:#55c2e8;--line:#233950;--font:-apple-system, BlinkMacSystemFont, sans-serif;color-scheme:light dark",
    ));
});
