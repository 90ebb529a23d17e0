// Names as the site compares them (decomposed, without diacritics, lower
// case) and the slugs of its note pages.
export function normalName(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

export function slugOf(title: string): string {
  const slug = normalName(title)
    .split(/[^a-z0-9]+/)
    .filter((part) => part !== "")
    .join("-")
    .slice(0, 80)
    .replace(/-+$/, "");
  return slug === "" ? "note" : slug;
}

// Each note's slug, taking the notes in order of their ids: a slug already
// taken gets "-2", "-3" and so on.
export function assignSlugs(notes: readonly { id: string; title: string }[]): Map<string, string> {
  const taken = new Set<string>();
  const slugs = new Map<string, string>();
  for (const note of [...notes].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0))) {
    const base = slugOf(note.title);
    let slug = base;
    for (let n = 2; taken.has(slug); n++) slug = `${base}-${n}`;
    taken.add(slug);
    slugs.set(note.id, slug);
  }
  return slugs;
}
