// The compact Markdown-to-HTML renderer behind "Copy as HTML", the exported
// page and the published site. It is line based and knows nothing of the
// editor's parser: each line, trimmed, picks the first rule that fits (a
// fence, a math block, a heading, a table, a quote, a list item, a rule, a
// blank, else paragraph text); inline text is escaped, then its links,
// pictures, links between notes, code, strong, struck, emphasised and math
// spans are replaced in that order.
//
// Three things it holds to where a plainer reading would not: a link or
// picture goes to http, https, mailto or a relative path (pictures also to
// data:), anything else stays text; no replacement acts inside an attribute
// value or a code span; and the lines of fenced and math blocks are kept as
// written (trimming only decides which rule a line takes).

// Private-use characters that stand for finished pieces of HTML while the
// later replacements run; the escaping writes any in the note as references.
const OPEN = "\uE000";
const CLOSE = "\uE001";
const HELD = new RegExp(`${OPEN}(\\d+)${CLOSE}`, "g");

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"\uE000\uE001]/g, (c) => {
    switch (c) {
      case "&":
        return "&amp;";
      case "<":
        return "&lt;";
      case ">":
        return "&gt;";
      case '"':
        return "&quot;";
      default:
        return `&#${c.charCodeAt(0)};`;
    }
  });
}

// A link's or picture's target (as escaped text), when it may stay one: the
// scheme is read as a URL parser reads it (tabs and line ends dropped,
// leading blanks and controls ignored).
function allowedTarget(target: string, picture: boolean): boolean {
  const bare = target.replace(/[\t\n\r]/g, "").replace(/^[\u0000-\u0020]+/, "");
  const scheme = /^([A-Za-z][A-Za-z0-9+.-]*):/.exec(bare);
  if (scheme === null) return !/^[^/?#]*:/.test(bare) && !bare.startsWith("//") && !bare.startsWith("\\");
  const name = scheme[1].toLowerCase();
  return name === "http" || name === "https" || name === "mailto" || (picture && name === "data");
}

class Inline {
  private readonly held: { html: string; source: string }[] = [];

  // A finished piece: `html` in the output, `source` where it lands inside
  // an attribute value.
  hold(html: string, source: string): string {
    this.held.push({ html, source });
    return `${OPEN}${this.held.length - 1}${CLOSE}`;
  }

  // An attribute value: held pieces inside it are their source again.
  attribute(text: string): string {
    return text.replace(HELD, (_, n: string) => this.held[Number(n)].source);
  }

  restore(text: string): string {
    let out = text;
    for (let depth = 0; out.includes(OPEN) && depth < 4; depth++) out = out.replace(HELD, (_, n: string) => this.held[Number(n)].html);
    return out;
  }
}

export function renderInline(text: string): string {
  const inline = new Inline();
  let out = escapeHtml(text);
  // Code spans first, so that nothing after acts inside them.
  out = out.replace(/`([^`]+)`/g, (whole, code: string) => inline.hold(`<code>${code}</code>`, whole));
  out = out.replace(/!\[([^\]]*)\]\(([^)]*)\)/g, (whole, alt: string, target: string) =>
    allowedTarget(inline.attribute(target), true)
      ? inline.hold(`<img src="${inline.attribute(target)}" alt="${inline.attribute(alt)}">`, whole)
      : whole,
  );
  out = out.replace(/\[([^\]]+)\]\(([^)]*)\)/g, (whole, label: string, target: string) =>
    allowedTarget(inline.attribute(target), false) ? `${inline.hold(`<a href="${inline.attribute(target)}">`, "")}${label}</a>` : whole,
  );
  out = out.replace(/\[\[([^\]|]+)\|([^\]]+)\]\]/g, (_, _target: string, alias: string) => `<span class="wikilink">${alias}</span>`);
  out = out.replace(/\[\[([^\]]+)\]\]/g, (_, target: string) => `<span class="wikilink">${target}</span>`);
  out = out.replace(/\*\*(.+?)\*\*/g, "<strong>$1</strong>");
  out = out.replace(/~~(.+?)~~/g, "<del>$1</del>");
  out = out.replace(/\*([^*]+)\*/g, "<em>$1</em>");
  out = out.replace(/\$([^$]+)\$/g, '<span class="math">$1</span>');
  return inline.restore(out);
}

const DELIMITER_ROW = /^\|?(?:\s*:?-{3,}:?\s*\|)+\s*:?-{3,}:?\s*\|?$/;
const TASK_ITEM = /^[-*+]\s+\[([ xX])\]\s+(.*)$/;
const BULLET_ITEM = /^[-*+]\s+(.*)$/;
const NUMBERED_ITEM = /^\d+[.)]\s+(.*)$/;

function cells(row: string): string[] {
  let inner = row.trim();
  if (inner.startsWith("|")) inner = inner.slice(1);
  if (inner.endsWith("|")) inner = inner.slice(0, -1);
  return inner.split("|").map((cell) => cell.trim());
}

const tableRow = (row: string, tag: "th" | "td") => `<tr>${cells(row).map((c) => `<${tag}>${renderInline(c)}</${tag}>`).join("")}</tr>`;

export function render_markdown_html(markdown: string): string {
  const lines = markdown.split(/\r\n|\r|\n/);
  const out: string[] = [];
  let paragraph: string[] = [];
  let list: "ul" | "ol" | null = null;
  const closeParagraph = () => {
    if (paragraph.length > 0) out.push(`<p>${renderInline(paragraph.join("\n")).replace(/\n/g, "<br>\n")}</p>`);
    paragraph = [];
  };
  const closeList = () => {
    if (list !== null) out.push(`</${list}>`);
    list = null;
  };
  const closeBoth = () => {
    closeParagraph();
    closeList();
  };
  // The lines after `start` up to the one whose trimmed text ends the block.
  const blockUntil = (start: number, ends: (trimmed: string) => boolean): { body: string[]; next: number } => {
    let end = start + 1;
    while (end < lines.length && !ends(lines[end].trim())) end += 1;
    return { body: lines.slice(start + 1, end), next: end + 1 };
  };
  for (let i = 0; i < lines.length; ) {
    const line = lines[i].trim();
    if (line.startsWith("```")) {
      closeBoth();
      const info = line.slice(3).trim();
      const { body, next } = blockUntil(i, (t) => t.startsWith("```"));
      const kind = info.toLowerCase() === "mermaid" ? "mermaid" : `language-${info.replace(/[^A-Za-z0-9_-]/g, "")}`;
      out.push(`<pre class="${kind}"><code>${escapeHtml(body.join("\n"))}</code></pre>`);
      i = next;
      continue;
    }
    if (line === "$$") {
      closeBoth();
      const { body, next } = blockUntil(i, (t) => t === "$$");
      out.push(`<pre class="math-block">${escapeHtml(body.join("\n"))}</pre>`);
      i = next;
      continue;
    }
    const heading = /^(#{1,6}) (.+)$/.exec(line);
    if (heading !== null) {
      closeBoth();
      const level = heading[1].length;
      out.push(`<h${level}>${renderInline(heading[2])}</h${level}>`);
      i += 1;
      continue;
    }
    if (line.includes("|") && i + 1 < lines.length && DELIMITER_ROW.test(lines[i + 1].trim())) {
      closeBoth();
      const rows: string[] = [];
      let next = i + 2;
      while (next < lines.length && lines[next].includes("|") && lines[next].trim() !== "") rows.push(tableRow(lines[next++], "td"));
      out.push(`<table><thead>${tableRow(line, "th")}</thead><tbody>${rows.join("\n")}</tbody></table>`);
      i = next;
      continue;
    }
    if (line.startsWith(">")) {
      closeBoth();
      out.push(`<blockquote>${renderInline(line.slice(1).trim())}</blockquote>`);
      i += 1;
      continue;
    }
    const task = TASK_ITEM.exec(line);
    const item = task ?? BULLET_ITEM.exec(line) ?? NUMBERED_ITEM.exec(line);
    if (item !== null) {
      closeParagraph();
      const kind = task !== null || BULLET_ITEM.test(line) ? "ul" : "ol";
      if (kind !== list) {
        closeList();
        out.push(`<${kind}>`);
        list = kind;
      }
      const mark = task === null ? "" : task[1] === " " ? "☐ " : "☑︎ ";
      const text = task === null ? item[1] : task[2];
      out.push(`<li${task === null ? "" : ' class="task"'}>${mark}${renderInline(text)}</li>`);
      i += 1;
      continue;
    }
    if (line === "---" || line === "***") {
      closeBoth();
      out.push("<hr>");
      i += 1;
      continue;
    }
    if (line === "") {
      closeBoth();
      i += 1;
      continue;
    }
    closeList();
    paragraph.push(line);
    i += 1;
  }
  closeBoth();
  return out.join("\n");
}
