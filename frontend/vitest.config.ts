// The front end's unit suites: tests/frontend/, mirroring src/, in jsdom
// against a mock bridge. Test files reach the sources as "@src/…" and use
// the globals (describe, it, expect, vi), as they live outside this package;
// the front end's packages they use themselves as "@packages/…".
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const tests = fileURLToPath(new URL("../tests/frontend", import.meta.url));

export default defineConfig({
  resolve: {
    alias: {
      "@src": fileURLToPath(new URL("./src", import.meta.url)),
      "@support": `${tests}/support`,
      "@packages": fileURLToPath(new URL("./node_modules", import.meta.url)),
    },
  },
  server: { fs: { allow: [".", tests] } },
  test: {
    root: tests,
    include: ["**/*.test.ts"],
    exclude: ["e2e/**"],
    environment: "jsdom",
    globals: true,
    restoreMocks: true,
  },
});
