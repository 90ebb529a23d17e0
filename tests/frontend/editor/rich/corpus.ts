// Notes the round-trip tests read: GitHub-flavoured cases and notes of our
// own, each a shape a real vault holds.
export const GFM_CASES: Readonly<Record<string, string>> = {
  table: "| a | b |\n| --- | --- |\n| 1 | 2 |\n",
  "table without outer pipes": "a | b\n--|--\n1 | 2\n",
  "table with escaped pipe": "| a | b |\n|---|---|\n| `x \\| y` | z \\| w |\n",
  strikethrough: "~~gone~~ and ~one~\n",
  "www literal": "Visit www.example.com today.\n",
  "url literal": "See https://example.com/a_b?c=d.\n",
  "email literal": "Write to someone@example.com.\n",
  "task list": "- [ ] open\n- [x] done\n- [X] also done\n",
  footnotes: "Text[^1] more[^note].\n\n[^1]: First.\n[^note]: Second\n    with a second line.\n",
  "tag filter": "<style>body{}</style>\n\n<xmp>\n",
};

export const OWN_NOTES: Readonly<Record<string, string>> = {
  crlf: "# Title\r\n\r\nFirst *line*\r\nsecond line\r\n\r\n- one\r\n- two\r\n",
  "no final line feed": "# Title\n\nLast paragraph without an end",
  tabs: "- item\n\tcontinued\n\n\tindented code\n\nText\twith\ttabs\n",
  "trailing blanks": "Line with two blanks  \nnext line   \n\n\n\nAfter three blank lines   \n",
  "front matter": "---\ntitle: Trip\ntags: [a, b]\n---\n\n# Trip\n\nBody.\n",
  "wiki links": "See [[Other Note]], [[Other Note|that one]], [[Plan#Budget]] and ![[map.png]].\n",
  math: "Inline $e^{i\\pi}+1=0$ here.\n\n$$\n\\int_0^1 x\\,dx = \\tfrac12\n$$\n",
  mermaid: "```mermaid\ngraph TD\n  A --> B\n```\n",
  html: "<div align=\"center\">\n  <b>Centred</b>\n</div>\n\nText with <kbd>Ctrl</kbd> inside.\n",
  "aligned table": "| Left | Centre | Right |\n|:-----|:------:|------:|\n| a | b | c |\n| longer a | b | c |\n",
  "nested and task lists":
    "1. First\n   - [ ] sub task\n   - [x] done sub\n2. Second\n\n   With a paragraph.\n\n* star list\n* second\n",
  "reference links": "A [link][ref] and ![pic][img].\n\n[ref]: https://example.com \"Title\"\n[img]: ./a.png\n",
  "setext and rules": "Title\n=====\n\nSub\n---\n\nText\n\n***\n\n___\n",
  "code fences": "~~~python\nprint('x')\n~~~\n\n````\n```\nnested\n```\n````\n\n    indented\n    code\n",
  quotes: "> quoted *text*\n> still\n>\n> > nested\n\nafter\n",
  "hard breaks": "one\\\ntwo  \nthree\n",
  escapes: "\\*not emphasis\\* and 1\\. not a list, \\# not a heading, a\\_b, \\[x\\]\n",
  empty: "",
  "only blank lines": "\n\n\n",
  "emphasis styles": "_under_ and __double__, *star* and **double**\n",
};
