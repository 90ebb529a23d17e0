// "Save As…" on a code block (its text, through the save dialog) and "Save
// as PNG…" on a drawn diagram (the drawing as a picture, twice its size on
// screen).
import { errorText, invoke } from "../../bridge";
import { bytesToBase64 } from "../../bridge/base64";
import { t } from "../../i18n";

const EXTENSIONS: Readonly<Record<string, string>> = {
  bash: "sh", shell: "sh", sh: "sh", zsh: "sh", python: "py", py: "py", javascript: "js", js: "js", typescript: "ts", ts: "ts",
  tsx: "tsx", jsx: "jsx", json: "json", yaml: "yml", yml: "yml", toml: "toml", html: "html", css: "css", c: "c", cpp: "cpp",
  "c++": "cpp", rust: "rs", go: "go", java: "java", kotlin: "kt", ruby: "rb", sql: "sql", markdown: "md", md: "md", mermaid: "mmd",
  swift: "swift", php: "php", xml: "xml", diff: "diff", csv: "csv", tex: "tex", latex: "tex",
};

export function codeFileName(language: string): string {
  const name = language.trim().split(/\s/)[0].toLowerCase();
  return `code.${EXTENSIONS[name] ?? "txt"}`;
}

// Tells the outcome: the saved path, nothing when cancelled, or the failure.
export type SaveReport = (kind: "info" | "error", text: string) => void;

export async function saveCodeAs(language: string, text: string, report: SaveReport): Promise<void> {
  try {
    const path = await invoke("fs_save_as", { suggestedName: codeFileName(language), contents: text });
    if (path !== null) report("info", t("export.saved", { path }));
  } catch (error) {
    report("error", t("export.saveFailed", { reason: errorText(error) }));
  }
}

// The diagram's SVG drawn on a canvas.
async function pngOf(svg: SVGSVGElement): Promise<Uint8Array> {
  const box = svg.getBoundingClientRect();
  const width = Math.max(1, Math.round((box.width || svg.viewBox.baseVal?.width || 600) * 2));
  const height = Math.max(1, Math.round((box.height || svg.viewBox.baseVal?.height || 400) * 2));
  const copy = svg.cloneNode(true) as SVGSVGElement;
  copy.setAttribute("width", String(width));
  copy.setAttribute("height", String(height));
  // Mermaid caps the drawing's width in its style, which would draw it at its
  // size on screen across a canvas twice as wide, stretched sideways.
  copy.style.maxWidth = "none";
  copy.style.width = `${width}px`;
  copy.style.height = `${height}px`;
  copy.setAttribute("xmlns", "http://www.w3.org/2000/svg");
  const url = URL.createObjectURL(new Blob([new XMLSerializer().serializeToString(copy)], { type: "image/svg+xml" }));
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (context === null) throw new Error("no canvas");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, width, height);
    context.drawImage(image, 0, 0, width, height);
    const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
    if (blob === null) throw new Error("the drawing could not be made a picture");
    return new Uint8Array(await blob.arrayBuffer());
  } finally {
    URL.revokeObjectURL(url);
  }
}

export async function saveDiagramAs(svg: SVGSVGElement, report: SaveReport): Promise<void> {
  try {
    const bytes = await pngOf(svg);
    const path = await invoke("fs_save_binary_as", { suggestedName: "diagram.png", base64Contents: bytesToBase64(bytes) });
    if (path !== null) report("info", t("export.saved", { path }));
  } catch (error) {
    report("error", t("export.saveFailed", { reason: errorText(error) }));
  }
}
