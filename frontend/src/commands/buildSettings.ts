// Settings given when the application is built (the CMake cache settings
// TARNWICK_SUPPORT_URL, TARNWICK_RELEASE_NOTES_URL, TARNWICK_CONTACT_URL and
// TARNWICK_GITHUB_CLIENT_ID, handed to the page's build as VITE_ variables).
// An empty one disables the item that needs it.

export interface BuildSettings {
  readonly support: string;
  readonly releaseNotes: string;
  readonly contact: string;
  readonly githubClientId: string;
}

const text = (value: unknown) => (typeof value === "string" ? value.trim() : "");

export function buildSettings(): BuildSettings {
  const env = import.meta.env;
  return {
    support: text(env.VITE_TARNWICK_SUPPORT_URL),
    releaseNotes: text(env.VITE_TARNWICK_RELEASE_NOTES_URL),
    contact: text(env.VITE_TARNWICK_CONTACT_URL),
    githubClientId: text(env.VITE_TARNWICK_GITHUB_CLIENT_ID),
  };
}
