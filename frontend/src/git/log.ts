// The window's Git call log: one line per call ("> git diff notes/a.md
// --staged [12ms]"), the error text under a failed one, the newest 2000
// lines, shown live by its viewers. Credentials written into a URL never
// reach it.

export const GIT_LOG_LINES = 2000;

type ArgumentValue = unknown;

function piece(key: string, value: ArgumentValue): string {
  if (value === true) return `--${key}`;
  if (Array.isArray(value)) return value.map(String).join(" ");
  if (typeof value === "object" && value !== null) return JSON.stringify(value);
  return String(value);
}

// "scheme://user:secret@host/…" → "scheme://host/…"
export function redactUrls(text: string): string {
  return text.replace(/\b([a-zA-Z][a-zA-Z0-9+.-]*:\/\/)[^/\s@]*@/g, "$1");
}

export function gitCallLine(command: string, args: Readonly<Record<string, ArgumentValue>>, elapsedMs: number): string {
  const name = command.replace(/^git_/, "").replaceAll("_", "-");
  const pieces = ["> git", name];
  for (const [key, value] of Object.entries(args)) {
    if (key === "vault" || value === undefined || value === null || value === false) continue;
    const text = piece(key, value);
    if (text !== "") pieces.push(text);
  }
  pieces.push(`[${Math.round(elapsedMs)}ms]`);
  return redactUrls(pieces.join(" "));
}

export class GitLog {
  private lines: string[] = [];
  private readonly viewers = new Set<() => void>();

  append(entry: string): void {
    const added = redactUrls(entry)
      .split("\n")
      .filter((line) => line !== "");
    if (added.length === 0) return;
    this.lines = [...this.lines, ...added].slice(-GIT_LOG_LINES);
    for (const viewer of this.viewers) viewer();
  }

  // The lines, oldest first; a new array after every append.
  snapshot(): readonly string[] {
    return this.lines;
  }

  text(): string {
    return this.lines.join("\n");
  }

  subscribe(viewer: () => void): () => void {
    this.viewers.add(viewer);
    return () => this.viewers.delete(viewer);
  }
}

export const gitLog = new GitLog();
