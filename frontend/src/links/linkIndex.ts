// The links between the vault's notes. A link between notes names a note by
// its vault path (with or without extension), else by its title, its file
// name or its file name without ".md", each compared decomposed, without
// diacritics and in lower case; when several notes claim one name, the first
// in path order keeps it. A Markdown link names a note by its relative or
// vault path, or by its file name alone. Links naming no note are kept as
// unresolved; links to attachments and outside addresses are not links
// between notes. Each note's links are read when its text changes; what they
// resolve to is worked out again whenever the notes or their links changed.
import { fold } from "../search/fold";
import { baseName, comparePaths, extensionOf, fileKind } from "../vault/model/layout";
import { resolveMarkdownTarget } from "../vault/model/links";
import { noteTitle } from "../workspace/noteOrder";
import { type LinkAt, extractLinks } from "./extract";

export type { LinkAt };

// How a name is compared.
export const linkName = (name: string) => fold(name.trim());

const withoutExtension = (path: string) => path.replace(/\.(md|markdown|txt)$/i, "");

// The names a note claims, in order.
export function claimedNames(path: string): string[] {
  const name = baseName(path);
  return [noteTitle(path), name, name.replace(/\.md$/i, "")].map(linkName);
}

export interface Outgoing {
  readonly resolved: readonly { readonly path: string; readonly links: readonly LinkAt[] }[];
  readonly unresolved: readonly { readonly target: string; readonly links: readonly LinkAt[] }[];
}

export interface Backlink {
  readonly source: string;
  readonly links: readonly LinkAt[];
}

export interface Edge {
  readonly source: string;
  readonly target: string;
  readonly count: number; // links from source to target
}

interface Resolved {
  // Per note: each of its links with the note it names (null: none), links
  // that are not between notes left out.
  readonly out: ReadonlyMap<string, readonly { link: LinkAt; to: string | null }[]>;
  readonly back: ReadonlyMap<string, Map<string, LinkAt[]>>;
}

export class LinkIndex {
  private readonly notes = new Map<string, { readonly text: string; readonly links: readonly LinkAt[] }>();
  private resolved: Resolved | null = null;

  get size(): number {
    return this.notes.size;
  }

  // The note's links, read from its text.
  set(path: string, text: string): void {
    if (this.notes.get(path)?.text === text) return;
    this.notes.set(path, { text, links: extractLinks(text) });
    this.resolved = null;
  }

  remove(path: string): void {
    if (this.notes.delete(path)) this.resolved = null;
  }

  has(path: string): boolean {
    return this.notes.has(path);
  }

  paths(): IterableIterator<string> {
    return this.notes.keys();
  }

  // The notes the note links to, and the names it links to that no note
  // has (one entry per name, as first written), in the order of the text.
  outgoing(path: string): Outgoing {
    const resolved = new Map<string, LinkAt[]>();
    const unresolved = new Map<string, LinkAt[]>();
    for (const { link, to } of this.current().out.get(path) ?? []) {
      const [map, key] = to === null ? [unresolved, linkName(link.target)] : [resolved, to];
      map.set(key, [...(map.get(key) ?? []), link]);
    }
    return {
      resolved: [...resolved].map(([p, links]) => ({ path: p, links })),
      unresolved: [...unresolved.values()].map((links) => ({ target: links[0].target, links })),
    };
  }

  // The notes linking to `path` (itself left out), in path order.
  backlinks(path: string): Backlink[] {
    const from = this.current().back.get(path);
    if (from === undefined) return [];
    return [...from]
      .filter(([source]) => source !== path)
      .sort(([a], [b]) => comparePaths(a, b))
      .map(([source, links]) => ({ source, links }));
  }

  // Every pair of distinct notes with a link from the one to the other.
  edges(): Edge[] {
    const edges: Edge[] = [];
    for (const [target, from] of this.current().back)
      for (const [source, links] of from) if (source !== target) edges.push({ source, target, count: links.length });
    return edges;
  }

  // The note a link in the note at `from` names, or null.
  resolve(from: string, link: LinkAt): string | null {
    return this.current().out.get(from)?.find((r) => r.link === link)?.to ?? null;
  }

  private current(): Resolved {
    if (this.resolved !== null) return this.resolved;
    const paths = [...this.notes.keys()].sort(comparePaths);
    const byPath = new Map<string, string>();
    const byName = new Map<string, string>();
    const claim = (map: Map<string, string>, key: string, path: string) => {
      if (!map.has(key)) map.set(key, path);
    };
    for (const path of paths) {
      claim(byPath, linkName(path), path);
      claim(byPath, linkName(withoutExtension(path)), path);
      for (const key of claimedNames(path)) claim(byName, key, path);
    }
    const names = new Map<string, string>();
    const nameOf = (target: string) => {
      let name = names.get(target);
      if (name === undefined) {
        name = linkName(target);
        names.set(target, name);
      }
      return name;
    };
    const isNote = (path: string) => this.notes.has(path);
    const out = new Map<string, { link: LinkAt; to: string | null }[]>();
    const back = new Map<string, Map<string, LinkAt[]>>();
    for (const path of paths) {
      const list: { link: LinkAt; to: string | null }[] = [];
      for (const link of this.notes.get(path)?.links ?? []) {
        const to = link.kind === "wiki" ? wikiTarget(link, nameOf, byPath, byName) : markdownTarget(path, link, nameOf, isNote, byName);
        if (to === undefined) continue;
        list.push({ link, to });
        if (to === null) continue;
        let sources = back.get(to);
        if (sources === undefined) back.set(to, (sources = new Map()));
        const from = sources.get(path);
        if (from === undefined) sources.set(path, [link]);
        else from.push(link);
      }
      out.set(path, list);
    }
    this.resolved = { out, back };
    return this.resolved;
  }
}

// The note a link between notes names (null: none); undefined when it is no
// link to a note (a heading of the same note, an attachment).
function wikiTarget(
  link: LinkAt,
  nameOf: (target: string) => string,
  byPath: ReadonlyMap<string, string>,
  byName: ReadonlyMap<string, string>,
): string | null | undefined {
  if (link.target === "" || fileKind(link.target) === "attachment") return undefined;
  const key = nameOf(link.target.replace(/^\/+/, ""));
  return (link.target.includes("/") ? byPath.get(key) : undefined) ?? byName.get(key) ?? null;
}

function markdownTarget(
  from: string,
  link: LinkAt,
  nameOf: (target: string) => string,
  isNote: (path: string) => boolean,
  byName: ReadonlyMap<string, string>,
): string | null | undefined {
  const path = resolveMarkdownTarget(from, link.target);
  if (path === null) return undefined;
  if (isNote(path)) return path;
  if (isNote(`${path}.md`)) return `${path}.md`;
  if (extensionOf(path) !== "" && fileKind(path) !== "note") return undefined;
  if (!link.target.replace(/^\.\//, "").includes("/")) return byName.get(nameOf(baseName(path))) ?? null;
  return null;
}
