// Times are milliseconds since 1970 in memory, ISO 8601 text in UTC with
// milliseconds in files. A reader takes a number as milliseconds and any
// text the date parser understands; anything else is 0.

export const timeText = (ms: number) => new Date(ms).toISOString();

export function readTime(value: unknown): number {
  if (typeof value === "number") return Number.isFinite(value) ? value : 0;
  if (typeof value === "string") {
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? 0 : ms;
  }
  return 0;
}
