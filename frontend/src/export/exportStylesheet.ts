// The stylesheet of an exported page: a readable column on screen, and on
// paper the full width with links in the text's colour.
export const EXPORT_STYLESHEET = `
@page { margin: 18mm 17mm 20mm; }
* { box-sizing: border-box; }
body { max-width: 760px; margin: 0 auto; padding: 32px 20px; font: 16px/1.58 -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; color: #1f2328; background: #fff; }
h1, h2, h3, h4, h5, h6 { line-height: 1.2; margin: 1.4em 0 0.5em; break-after: avoid; }
h1 { font-size: 2em; margin-top: 0; }
a { color: #0b5cad; }
code { font-family: ui-monospace, SFMono-Regular, Menlo, Consolas, monospace; font-size: 0.9em; background: #f1f2f4; border-radius: 4px; padding: 0.1em 0.3em; }
pre { background: #f6f7f9; border: 1px solid #d9dde3; border-radius: 6px; padding: 12px 14px; overflow-x: auto; break-inside: avoid; }
pre code { background: none; padding: 0; }
table { border-collapse: collapse; margin: 1em 0; break-inside: avoid; }
th, td { border: 1px solid #d9dde3; padding: 6px 10px; text-align: left; }
th { background: #f6f7f9; }
blockquote { margin: 1em 0; padding: 0 1em; border-left: 3px solid #d9dde3; color: #57606a; }
ul, ol { padding-left: 1.6em; }
li.task { list-style: none; margin-left: -1.2em; }
img { max-width: 100%; }
hr { border: none; border-top: 1px solid #d9dde3; margin: 2em 0; }
.wikilink { color: #0b5cad; }
.math { font-family: "Latin Modern Math", "STIX Two Math", "Times New Roman", serif; font-style: italic; }
pre.math-block { text-align: center; font-family: "Latin Modern Math", "STIX Two Math", "Times New Roman", serif; background: none; border: none; }
pre.mermaid { position: relative; margin-top: 2em; border-style: dashed; }
pre.mermaid::before { content: "Mermaid diagram"; position: absolute; top: -1.6em; left: 0; font: 12px/1 -apple-system, BlinkMacSystemFont, sans-serif; color: #57606a; }
@media print {
  body { max-width: none; padding: 0; }
  a { color: inherit; text-decoration: none; }
}
`;
