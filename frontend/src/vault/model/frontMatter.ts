// A note's first front-matter block (between a first line "---" and the
// next line "---"): the properties the vault model reads, through YAML, and
// the note's own id under "tarnwick-id", by its line alone (a block that is no
// valid YAML still names its id).
import { load } from "js-yaml";
import { hasUuidForm } from "./ids";

export interface FrontMatter {
  readonly id: string | null;
  readonly created: unknown; // "created", else "created_at", as YAML read it
  readonly draft: string | null; // "draft" as written: "true", "yes", "1", …
  readonly status: string | null;
  readonly description: string | null;
  readonly board: boolean; // "board: true": the note is worked as a board
}

const NONE: FrontMatter = { id: null, created: undefined, draft: null, status: null, description: null, board: false };

// The lines of the block, or null when the note has none. Only the block is
// split into lines: every note is looked at on every open.
function blockLines(text: string): string[] | null {
  if (!text.startsWith("---\n") && !text.startsWith("---\r\n")) return null;
  const normal = text.includes("\r\n") ? text.replace(/\r\n/g, "\n") : text;
  // The closing line: "---" after a line feed, then a line feed or the end.
  for (let from = 3; ; ) {
    const at = normal.indexOf("\n---", from);
    if (at < 0) return null;
    const after = at + 4;
    if (after === normal.length || normal[after] === "\n") return at === 3 ? [] : normal.slice(4, at).split("\n");
    from = at + 1;
  }
}

function idOf(lines: readonly string[]): string | null {
  for (const line of lines) {
    const colon = line.indexOf(":");
    if (colon < 0 || line.slice(0, colon).trim().toLowerCase() !== "tarnwick-id") continue;
    const value = line.slice(colon + 1).trim().replace(/^["']+|["']+$/g, "").trim();
    return hasUuidForm(value) ? value : null;
  }
  return null;
}

export function readFrontMatter(text: string): FrontMatter {
  const lines = blockLines(text);
  if (lines === null) return NONE;
  let properties: Record<string, unknown> = {};
  try {
    const parsed = load(lines.join("\n"));
    if (typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)) properties = parsed as Record<string, unknown>;
  } catch {
    // not YAML: only the id line counts
  }
  const created = properties.created ?? properties.created_at;
  return {
    id: idOf(lines),
    created,
    draft: ["boolean", "number", "string"].includes(typeof properties.draft) ? String(properties.draft) : null,
    status: typeof properties.status === "string" ? properties.status : null,
    description: typeof properties.description === "string" ? properties.description : null,
    board: properties.board === true,
  };
}

// A front-matter time: a date, a positive number (below 100000000000 taken as
// seconds, else milliseconds) or a date text; null when it is none of these.
export function frontMatterTime(value: unknown): number | null {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? null : value.getTime();
  if (typeof value === "number") {
    if (!Number.isFinite(value) || value <= 0) return null;
    return value < 100_000_000_000 ? value * 1000 : value;
  }
  if (typeof value === "string") {
    const ms = Date.parse(value);
    return Number.isNaN(ms) ? null : ms;
  }
  return null;
}
