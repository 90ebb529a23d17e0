// The rich editor's smaller rules, as tables: links to new attachments by
// the vault's settings, pasted pictures' names, which outside links open,
// what the sanitiser lets through, the recent emoji, the dialect a note is
// read to have, and the cursor's place across the two editors.
import { DOMParser, DOMSerializer } from "@packages/prosemirror-model";
import { DEFAULT_ATTACHMENT_SETTINGS } from "@src/vault/model/attachmentSettings";
import { schema } from "@src/editor/rich/schema";
import { attachmentLink, freeAttachmentPath, pastedName, relativePath } from "@src/editor/rich/attachments";
import { readRecentEmoji, rememberEmoji } from "@src/editor/rich/emoji/recent";
import { parseNote } from "@src/editor/rich/fromMarkdown";
import { documentPlace, markdownOffset } from "@src/editor/rich/place";
import { cleanMathHtml, cleanSvg, outsideLink } from "@src/editor/rich/sanitize";
import { sniffDialect } from "@src/markdown/dialect";
import { parseMarkdown } from "@src/markdown/parse";

describe("links to new attachments", () => {
  const files = ["Trips/Rome.md", "Attachments/map.png", "Other/map.png", "Attachments/plan.pdf"];
  const cases: [string, Partial<typeof DEFAULT_ATTACHMENT_SETTINGS>, string, string][] = [
    ["wiki link, shortest, a unique name", {}, "Attachments/plan.pdf", "[[plan.pdf]]"],
    ["wiki embed, shortest, a name two files have", {}, "Attachments/map.png", "![[Attachments/map.png]]"],
    ["wiki embed, relative", { newLinkFormat: "relative" }, "Attachments/map.png", "![[../Attachments/map.png]]"],
    ["wiki embed, absolute", { newLinkFormat: "absolute" }, "Attachments/map.png", "![[Attachments/map.png]]"],
    ["Markdown picture, relative", { useMarkdownLinks: true, newLinkFormat: "relative" }, "Attachments/map.png", "![map](../Attachments/map.png)"],
    ["Markdown link, a blank in the name", { useMarkdownLinks: true }, "Attachments/my plan.pdf", "[my plan.pdf](my%20plan.pdf)"],
  ];
  it.each(cases)("%s", (_, settings, path, link) =>
    expect(attachmentLink({ ...DEFAULT_ATTACHMENT_SETTINGS, ...settings }, "Trips/Rome.md", path, [...files, path])).toBe(link),
  );

  it.each([
    ["Trips", "Attachments/a.png", "../Attachments/a.png"],
    ["", "a.png", "a.png"],
    ["A/B", "A/C/x.png", "../C/x.png"],
    ["A", "A/x.png", "x.png"],
  ])("from %j to %s is %s", (from, to, way) => expect(relativePath(from, to)).toBe(way));

  it("puts a picture in the attachment folder under a free name", () => {
    const settings = { ...DEFAULT_ATTACHMENT_SETTINGS, attachmentFolderPath: "./assets" };
    const taken = new Set(["Trips/assets/shot.png"]);
    expect(freeAttachmentPath(settings, "Trips/Rome.md", "shot.png", taken)).toBe("Trips/assets/shot 2.png");
    expect(freeAttachmentPath(DEFAULT_ATTACHMENT_SETTINGS, "Trips/Rome.md", "shot.png", taken)).toBe("shot.png");
  });

  it.each([
    [{ name: "image.png", type: "image/png" }, "Pasted image 20240102030405.png"],
    [{ name: "", type: "image/jpeg" }, "Pasted image 20240102030405.jpg"],
    [{ name: "holiday.webp", type: "image/webp" }, "holiday.webp"],
    [{ name: "a/b:c.png", type: "image/png" }, "a-b-c.png"],
  ])("a pasted %j is named %s", (file, name) => expect(pastedName(file, new Date(Date.UTC(2024, 0, 2, 3, 4, 5)))).toBe(name));
});

describe("outside links", () => {
  it.each([
    ["https://example.com/a?b", "https://example.com/a?b"],
    ["http://example.com", "http://example.com/"],
    ["mailto:someone@example.com", "mailto:someone@example.com"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["data:text/html,<b>x</b>", null],
    ["Notes/Plan.md", null],
  ])("%s opens as %j", (href, opened) => expect(outsideLink(href)).toBe(opened));
});

describe("the sanitiser", () => {
  const html = (fragment: DocumentFragment) => {
    const box = document.createElement("div");
    box.append(fragment);
    return box.innerHTML;
  };
  it("keeps math and drops scripts and handlers", () => {
    const out = html(cleanMathHtml('<span class="katex"><math><mi>x</mi></math><svg><path d="M0 0"/></svg></span><img src=x onerror="alert(1)"><script>alert(2)</script>'));
    expect(out).toContain("<math>");
    expect(out).toContain("<path");
    expect(out).not.toContain("onerror");
    expect(out).not.toContain("<script");
  });
  it("keeps a diagram's drawing and drops what would run", () => {
    const out = html(cleanSvg('<svg><style>.a{fill:red}</style><g class="a"><text>Earth</text></g><script>alert(1)</script><a href="javascript:alert(2)"><text>x</text></a></svg>'));
    expect(out).toContain("Earth");
    expect(out).toContain("<style>");
    expect(out).not.toContain("<script");
    expect(out).not.toContain("javascript:");
  });
});

describe("recent emoji", () => {
  it("keeps the 16 picked last, newest first, without repeats", () => {
    const storage = window.localStorage;
    storage.clear();
    for (const e of ["😀", "🍎", "😀"]) rememberEmoji(e, storage);
    expect(readRecentEmoji(storage)).toEqual(["😀", "🍎"]);
    for (let i = 0; i < 20; i++) rememberEmoji(String.fromCodePoint(0x1f400 + i), storage);
    expect(readRecentEmoji(storage)).toHaveLength(16);
    expect(readRecentEmoji(storage)[0]).toBe(String.fromCodePoint(0x1f413));
    storage.setItem("tarnwick.recentEmoji", "not json");
    expect(readRecentEmoji(storage)).toEqual([]);
  });
});

describe("a note's dialect", () => {
  it.each([
    ["* a\n* b\n\n_x_ __y__\n\n~~~\ncode\n~~~\n", { bullet: "*", emphasis: "_", strong: "__", fence: "~~~" }],
    ["Title\n=====\n\n1) one\n1) two\n\n***\n", { setext: true, delimiter: ")", numbering: "same", rule: "***" }],
    ["a  \nb\r\n\r\n- [X] done\r\n", { hardBreak: "  ", tick: "X", lineEnding: "\r\n" }],
    ["plain\n", { bullet: "-", emphasis: "*", fence: "```", setext: false, lineEnding: "\n" }],
  ])("%j", (text, expected) => expect(sniffDialect(text, parseMarkdown(text))).toMatchObject(expected));
});

describe("the cursor's place across editors", () => {
  const text = "# Title\n\nSome **bold** words\n\n- one\n- two\n";
  it.each([
    ["in the heading", text.indexOf("tle")],
    ["inside the bold text", text.indexOf("old")],
    ["in the words after it", text.indexOf("rds")],
    ["in the second item", text.indexOf("wo\n")],
  ])("%s comes back where it was", (_, offset) => {
    const note = parseNote(text);
    const pos = documentPlace(note.doc, note, offset);
    expect(markdownOffset(note.doc, note, pos)).toBe(offset);
  });
});

describe("copied within the editor", () => {
  it.each([
    ["links between notes", "See [[Plan#Budget|the budget]] and ![[map.png]].\n"],
    ["math and pictures", "Inline $x^2$ and ![a map](maps/a%20b.png \"Map\").\n"],
    ["opaque source", "Text with <kbd>Ctrl</kbd> and a [ref][r].\n\n[r]: /x\n"],
  ])("%s come back as they were", (_, text) => {
    const note = parseNote(text);
    const paragraph = note.doc.firstChild as NonNullable<typeof note.doc.firstChild>;
    const dom = DOMSerializer.fromSchema(schema).serializeFragment(paragraph.content);
    const box = document.createElement("p");
    box.append(dom);
    const back = DOMParser.fromSchema(schema).parse(box, { topNode: schema.nodes.paragraph.create() });
    expect(back.content.eq(paragraph.content)).toBe(true);
  });

  it("takes a pasted link's parts only when they are a link's", () => {
    const box = document.createElement("p");
    box.innerHTML = `<span data-wiki-link='{"target": {"x": 1}}'>odd</span><span data-wiki-link="not json">odd</span>`;
    const back = DOMParser.fromSchema(schema).parse(box, { topNode: schema.nodes.paragraph.create() });
    expect(back.textContent).toBe("oddodd");
  });
});
