// A whole patch as text, its added and removed lines coloured.
import { useMemo } from "react";

function lineClass(line: string): string {
  if (line.startsWith("@@")) return "tw-patch-hunk";
  if (line.startsWith("diff --git") || line.startsWith("index ") || line.startsWith("--- ") || line.startsWith("+++ ")) return "tw-patch-file";
  if (line.startsWith("+")) return "tw-patch-added";
  if (line.startsWith("-")) return "tw-patch-removed";
  return "";
}

export function PatchText({ patch }: { patch: string }) {
  const lines = useMemo(() => patch.replace(/\n$/, "").split("\n"), [patch]);
  return (
    <pre className="tw-code-block tw-patch" data-field="patch">
      <code>
        {lines.map((line, i) => (
          <span key={i} className={lineClass(line)}>
            {line}
            {"\n"}
          </span>
        ))}
      </code>
    </pre>
  );
}
