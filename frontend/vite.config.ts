// Build of the embedded front end: one page, hashed assets under "/assets/".
// The output folder is given by the native build (TARNWICK_FRONTEND_OUT); so
// is the file that lists every chunk with its modules (TARNWICK_FRONTEND_REPORT),
// which the entry-chunk test reads.
import { writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { type Plugin, defineConfig } from "vite";
import react from "@vitejs/plugin-react";

function chunkReport(path: string | undefined): Plugin {
  return {
    name: "tarnwick-chunk-report",
    apply: "build",
    generateBundle(_, bundle) {
      if (!path) return;
      const chunks = Object.values(bundle).flatMap((output) =>
        output.type === "chunk"
          ? [{ fileName: output.fileName, isEntry: output.isEntry, isDynamicEntry: output.isDynamicEntry, modules: output.moduleIds }]
          : [],
      );
      writeFileSync(path, JSON.stringify({ chunks }, null, 2) + "\n");
    },
  };
}

// Code run in a worker has no page: a package whose browser build uses the
// page's DOM is read in its plain build there (the Markdown parser decodes
// named character references through a DOM element in the browser build).
function workerBuilds(): Plugin {
  const plain: Readonly<Record<string, string>> = {
    "decode-named-character-reference": fileURLToPath(new URL("./node_modules/decode-named-character-reference/index.js", import.meta.url)),
  };
  return { name: "tarnwick-worker-builds", enforce: "pre", resolveId: (source) => plain[source] ?? null };
}

export default defineConfig({
  plugins: [react(), chunkReport(process.env.TARNWICK_FRONTEND_REPORT)],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  worker: { plugins: () => [workerBuilds()] },
  build: {
    outDir: process.env.TARNWICK_FRONTEND_OUT ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    modulePreload: false,
  },
});
