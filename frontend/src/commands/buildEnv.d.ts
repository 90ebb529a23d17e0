// The build-time settings the page's build is given (see ./buildSettings).
interface ImportMetaEnv {
  readonly VITE_TARNWICK_SUPPORT_URL?: string;
  readonly VITE_TARNWICK_RELEASE_NOTES_URL?: string;
  readonly VITE_TARNWICK_CONTACT_URL?: string;
  readonly VITE_TARNWICK_GITHUB_CLIENT_ID?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
