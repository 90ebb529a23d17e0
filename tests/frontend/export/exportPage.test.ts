// The exported page of one note, line by line.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { exportPage } from "@src/export/exportPage";
import { EXPORT_STYLESHEET } from "@src/export/exportStylesheet";

const page = (content: string, title: string) =>
  [
    "<!doctype html>",
    "<html>",
    "<head>",
    '  <meta charset="utf-8">',
    '  <meta name="viewport" content="width=device-width, initial-scale=1">',
    `  <title>${title}</title>`,
    `  <style>${EXPORT_STYLESHEET}</style>`,
    "</head>",
    "<body>",
    content,
    "</body>",
    "</html>",
    "",
  ].join("\n");

describe("the exported page", () => {
  it.each([
    ["a note with its own heading", "Trip", "# Trip\n\nDay *one*", page("<h1>Trip</h1>\n<p>Day <em>one</em></p>", "Trip")],
    ["a note without one gets the title", "Trip", "Day one", page("<h1>Trip</h1>\n<p>Day one</p>", "Trip")],
    ["an untitled note gets none", "", "Day one", page("<p>Day one</p>", "")],
    ["the title is escaped", 'Q&A <"x">', "text", page("<h1>Q&amp;A &lt;&quot;x&quot;&gt;</h1>\n<p>text</p>", "Q&amp;A &lt;&quot;x&quot;&gt;")],
    ["an empty note", "Empty", "", page("<h1>Empty</h1>\n", "Empty")],
  ])("%s", (_, title, markdown, html) => expect(exportPage(title, markdown)).toBe(html));

  it("prints with the page margins and keeps blocks whole", () => {
    expect(EXPORT_STYLESHEET).toContain("@page { margin: 18mm 17mm 20mm; }");
    expect(EXPORT_STYLESHEET).toMatch(/max-width: 760px[^}]*16px\/1\.58/);
    expect(EXPORT_STYLESHEET).toMatch(/pre \{[^}]*break-inside: avoid/);
    expect(EXPORT_STYLESHEET).toContain('content: "Mermaid diagram"');
  });
});

// The page the end-to-end test expects on disk after "Export Note as HTML…".
it("writes the golden page of the golden note", () => {
  const golden = (name: string) => readFileSync(join(__dirname, "golden", name), "utf8");
  expect(exportPage("Harbour Walk", golden("export-note.md"))).toBe(golden("export-page.html"));
});
