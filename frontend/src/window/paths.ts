// A folder as shown to the user: inside the home folder as "~/…".
export function shortenedPath(path: string, home: string | null): string {
  if (home === null || home === "") return path;
  const base = home.endsWith("/") ? home.slice(0, -1) : home;
  if (path === base) return "~";
  return path.startsWith(base + "/") ? "~" + path.slice(base.length) : path;
}
