// Build of the embedded front end: one page, hashed assets under "/assets/".
// The output folder is given by the native build (TARNWICK_FRONTEND_OUT).
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "/",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: process.env.TARNWICK_FRONTEND_OUT ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    modulePreload: false,
  },
});
