// The buttons over a code block in the rich editor: "Save As…" for its text,
// and "Save as PNG…" for a drawn diagram.
import type { Node } from "prosemirror-model";
import { t } from "../../i18n";
import type { RichEditorContext } from "./context";
import { saveCodeAs, saveDiagramAs } from "./saveBlock";
import type { CodeAction } from "./views/codeView";

const isDiagram = (node: Node) => ((node.attrs.language as string) ?? "").trim().toLowerCase() === "mermaid";

export function codeActions(current: () => Node, preview: HTMLElement | null, context: RichEditorContext): CodeAction[] {
  const node = current();
  const language = (node.attrs.language as string) ?? "";
  const actions: CodeAction[] = [
    { id: "save-code", label: t("export.saveAs"), run: () => void saveCodeAs(language, current().textContent, context.notify) },
  ];
  if (isDiagram(node))
    actions.push({
      id: "save-diagram",
      label: t("export.saveAsPicture"),
      run: () => {
        const svg = preview?.querySelector("svg");
        if (svg instanceof SVGSVGElement) void saveDiagramAs(svg, context.notify);
      },
    });
  return actions;
}
