// What shows under a block's source: typeset math, a drawn diagram, the
// problem with the front matter's YAML.
import { load as loadYaml } from "js-yaml";
import { t } from "../../../i18n";
import { loadKatex, loadMermaid } from "../lazy";
import { cleanMathHtml, cleanSvg } from "../sanitize";

function element(tag: string, className: string, children: (Node | string)[] = []): HTMLElement {
  const node = document.createElement(tag);
  node.className = className;
  node.append(...children);
  return node;
}

export async function mathPreview(tex: string, display: boolean): Promise<Node | null> {
  if (tex.trim() === "") return null;
  const katex = await loadKatex();
  const html = katex.renderToString(tex, { displayMode: display, throwOnError: false, strict: "ignore", trust: false });
  return element(display ? "div" : "span", display ? "tw-math-display" : "tw-math-rendered", [cleanMathHtml(html)]);
}

let diagrams = 0;
export async function diagramPreview(source: string): Promise<Node | null> {
  if (source.trim() === "") return null;
  const mermaid = await loadMermaid();
  diagrams += 1;
  try {
    const { svg } = await mermaid.render(`tw-diagram-${diagrams}`, source);
    return element("div", "tw-diagram", [cleanSvg(svg)]);
  } catch (error) {
    // Mermaid leaves its error drawing in the page; it has no place there.
    document.getElementById(`dtw-diagram-${diagrams}`)?.remove();
    return element("p", "tw-preview-error", [t("richEditor.diagramError", { reason: error instanceof Error ? error.message : String(error) })]);
  }
}

// The front matter stays as it is written; a YAML problem is shown under it.
export async function frontMatterProblem(yaml: string): Promise<Node | null> {
  try {
    loadYaml(yaml);
    return null;
  } catch (error) {
    return element("p", "tw-preview-error", [t("richEditor.frontMatterError", { reason: error instanceof Error ? error.message : String(error) })]);
  }
}
