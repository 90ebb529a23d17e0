// The three notes of the golden site, and a helper for notes of the tables.
import { readFrontMatter } from "@src/vault/model/frontMatter";
import type { SiteNote } from "@src/export/site/buildSite";
import { wordCount } from "@src/inspector/details";

export function siteNote(id: string, fileName: string, text: string, modifiedAt: number, title = fileName.replace(/\.md$/, "")): SiteNote {
  return { id, title, fileName, text, modifiedAt, words: wordCount(text), frontMatter: readFrontMatter(text) };
}

export const THREE_NOTES: readonly SiteNote[] = [
  siteNote(
    "b2",
    "Café Crawl.md",
    "---\ndescription: Where to drink coffee & why\ntags: [coffee]\n---\n# Café Crawl\n\nStart at [[Market Day]], then [[market-day#Stalls|the stalls]].\n\n![map](map.png)\n\n- [x] espresso\n- [ ] flat white\n",
    Date.UTC(2024, 4, 2, 9, 30),
  ),
  siteNote(
    "a1",
    "Market Day.md",
    "# Market Day\n\nFresh *bread*, `$3` a loaf.\n\n| stall | opens |\n| --- | --- |\n| bakery | 7:00 |\n\n```sh\n  echo \"<hi>\"\n```\n",
    Date.UTC(2024, 4, 2, 9, 30),
  ),
  siteNote("c3", "Notes.md", "Plain text, [[Nowhere]] linked, see [up](https://example.org/a?b=1&c=2).\n", Date.UTC(2023, 11, 31, 23, 59)),
];
