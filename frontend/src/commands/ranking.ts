// The command bar's order. The query is trimmed and lowered; an empty one
// lists every command by recency alone. Otherwise a title scores 1000 when it
// starts with the query, 600 when it contains it and 200 when the query's
// characters appear in it in order; a title that scores nothing takes 120
// from the first keyword starting with the query or 80 from the first
// containing it; what still scores nothing is dropped. The 10 most recent
// commands add 50, 45, … 5. Ties go by title in the language's collation.

export interface Rankable {
  readonly id: string;
  readonly title: string;
  readonly keywords: readonly string[];
}

export interface Ranked<T extends Rankable> {
  readonly item: T;
  readonly score: number;
}

const RECENT_PLACES = 10;

function inOrder(query: string, text: string): boolean {
  let at = 0;
  for (const char of query) {
    at = text.indexOf(char, at);
    if (at < 0) return false;
    at += char.length;
  }
  return true;
}

export function titleScore(query: string, title: string): number {
  const lowered = title.toLowerCase();
  if (lowered.startsWith(query)) return 1000;
  if (lowered.includes(query)) return 600;
  return inOrder(query, lowered) ? 200 : 0;
}

export function keywordScore(query: string, keywords: readonly string[]): number {
  for (const keyword of keywords) {
    const lowered = keyword.toLowerCase();
    if (lowered.startsWith(query)) return 120;
    if (lowered.includes(query)) return 80;
  }
  return 0;
}

export function recencyBonus(id: string, recent: readonly string[]): number {
  const place = recent.indexOf(id);
  return place >= 0 && place < RECENT_PLACES ? 50 - 5 * place : 0;
}

export function rankCommands<T extends Rankable>(
  query: string,
  items: readonly T[],
  recent: readonly string[],
  collator: Intl.Collator,
): Ranked<T>[] {
  const wanted = query.trim().toLowerCase();
  const ranked: Ranked<T>[] = [];
  for (const item of items) {
    let score = 0;
    if (wanted !== "") {
      score = titleScore(wanted, item.title) || keywordScore(wanted, item.keywords);
      if (score === 0) continue;
    }
    ranked.push({ item, score: score + recencyBonus(item.id, recent) });
  }
  return ranked.sort((a, b) => b.score - a.score || collator.compare(a.item.title, b.item.title));
}
