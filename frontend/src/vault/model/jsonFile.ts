// The vault's own files are JSON with two-space indentation and a final line
// feed, written whole.
export const jsonFileText = (value: unknown) => JSON.stringify(value, null, 2) + "\n";

// The parsed text, or undefined when it is no JSON.
export function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
