// The renderer behind Copy as HTML, the exported page and the site, as golden
// tables: each Markdown text and the exact HTML it gives.
import { escapeHtml, renderInline, render_markdown_html } from "@src/export/renderMarkdownHtml";

describe("blocks", () => {
  it.each([
    ["a heading", "# Title", "<h1>Title</h1>"],
    ["six levels", "###### Six", "<h6>Six</h6>"],
    ["seven hashes are text", "####### Seven", "<p>####### Seven</p>"],
    ["a hash without a blank is text", "#tag", "<p>#tag</p>"],
    ["a fence with its info", "```js\nlet a = 1;\n```", '<pre class="language-js"><code>let a = 1;</code></pre>'],
    ["c++ keeps only the letters", "```c++\nint x;\n```", '<pre class="language-c"><code>int x;</code></pre>'],
    ["Mermaid in any case", "```MerMaid\ngraph TD\n```", '<pre class="mermaid"><code>graph TD</code></pre>'],
    ["code is escaped", "```\n<b>&\"</b>\n```", '<pre class="language-"><code>&lt;b&gt;&amp;&quot;&lt;/b&gt;</code></pre>'],
    ["a fence never closed runs to the end", "```py\nx\ny", '<pre class="language-py"><code>x\ny</code></pre>'],
    ["a math block", "$$\na^2 < b\n$$\nafter", '<pre class="math-block">a^2 &lt; b</pre>\n<p>after</p>'],
    ["a quote per line", "> one\n> two *x*", "<blockquote>one</blockquote>\n<blockquote>two <em>x</em></blockquote>"],
    ["a rule", "text\n\n---\n***", "<p>text</p>\n<hr>\n<hr>"],
    ["front matter is rules and text", "---\ntitle: A\n---\nBody", "<hr>\n<p>title: A</p>\n<hr>\n<p>Body</p>"],
    ["a two-line paragraph", "first line\nsecond line", "<p>first line<br>\nsecond line</p>"],
    ["CR and CRLF split lines", "a\r\nb\rc", "<p>a<br>\nb<br>\nc</p>"],
    ["blank lines end paragraphs", "one\n\n\ntwo", "<p>one</p>\n<p>two</p>"],
    ["lines are trimmed", "   indented   \n\t# Heading  ", "<p>indented</p>\n<h1>Heading</h1>"],
  ])("%s", (_, markdown, html) => expect(render_markdown_html(markdown)).toBe(html));
});

describe("lists", () => {
  it.each([
    ["bullets", "- a\n* b\n+ c", "<ul>\n<li>a</li>\n<li>b</li>\n<li>c</li>\n</ul>"],
    ["numbers with . and )", "1. a\n2) b", "<ol>\n<li>a</li>\n<li>b</li>\n</ol>"],
    [
      "tasks",
      "- [ ] open\n- [x] done\n- [X] also",
      '<ul>\n<li class="task">☐ open</li>\n<li class="task">☑︎ done</li>\n<li class="task">☑︎ also</li>\n</ul>',
    ],
    ["kinds switching close one list and open the next", "- a\n1. b\n- c", "<ul>\n<li>a</li>\n</ul>\n<ol>\n<li>b</li>\n</ol>\n<ul>\n<li>c</li>\n</ul>"],
    ["a task and a bullet are one list", "- [ ] a\n- b", '<ul>\n<li class="task">☐ a</li>\n<li>b</li>\n</ul>'],
    ["a paragraph line closes the list", "- a\nafter", "<ul>\n<li>a</li>\n</ul>\n<p>after</p>"],
    ["a list item closes the paragraph", "before\n- a", "<p>before</p>\n<ul>\n<li>a</li>\n</ul>"],
    ["a marker needs a blank after it", "-a\n1.b", "<p>-a<br>\n1.b</p>"],
    ["emphasis at a line's start is no item", "*stress* this", "<p><em>stress</em> this</p>"],
  ])("%s", (_, markdown, html) => expect(render_markdown_html(markdown)).toBe(html));
});

describe("tables", () => {
  it.each([
    [
      "a table with outer pipes",
      "| a | b |\n| --- | :---: |\n| 1 | 2 |\n| *3* | 4 |",
      "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr>\n<tr><td><em>3</em></td><td>4</td></tr></tbody></table>",
    ],
    ["without outer pipes", "a | b\n---|---:\n1 | 2", "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>"],
    ["no rows", "a | b\n--- | ---\n\nnext", "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody></tbody></table>\n<p>next</p>"],
    ["a delimiter cell with two - is no table", "a | b\n--- | --\n1 | 2", "<p>a | b<br>\n--- | --<br>\n1 | 2</p>"],
    ["a one-cell delimiter row is no table", "| a |\n| --- |\n| 1 |", "<p>| a |<br>\n| --- |<br>\n| 1 |</p>"],
    ["a line without | ends the rows", "a | b\n--- | ---\n1 | 2\nplain", "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>\n<p>plain</p>"],
  ])("%s", (_, markdown, html) => expect(render_markdown_html(markdown)).toBe(html));
});

describe("inline", () => {
  it.each([
    ["escaping, the single quote kept", `a & b < c > d "e" 'f'`, "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"],
    ["a picture", "![A cat](cat.png)", '<img src="cat.png" alt="A cat">'],
    ["a link", "[site](https://example.com/a?b=1&c=2)", '<a href="https://example.com/a?b=1&amp;c=2">site</a>'],
    ["a mail link", "[me](mailto:me@example.com)", '<a href="mailto:me@example.com">me</a>'],
    ["a relative link", "[up](../notes/a.html#top)", '<a href="../notes/a.html#top">up</a>'],
    ["links between notes", "[[Plan]] and [[Plan|the plan]]", '<span class="wikilink">Plan</span> and <span class="wikilink">the plan</span>'],
    ["code", "run `make all` now", "run <code>make all</code> now"],
    ["strong, struck, emphasised, math", "**b** ~~s~~ *e* $x^2$", '<strong>b</strong> <del>s</del> <em>e</em> <span class="math">x^2</span>'],
    ["marks inside a link's text", "[**bold** link](a.html)", '<a href="a.html"><strong>bold</strong> link</a>'],
    ["a picture inside a link", "[![logo](l.png)](https://x.org)", '<a href="https://x.org"><img src="l.png" alt="logo"></a>'],
    ["marks inside each other", "**a *b* c**", "<strong>a <em>b</em> c</strong>"],
    ["the note's private-use characters stay text", "a\uE000b\uE001c", "a&#57344;b&#57345;c"],
  ])("%s", (_, markdown, html) => expect(renderInline(markdown)).toBe(html));

  // Mended: only http, https, mailto and relative targets (and data: for
  // pictures) become links; anything else is left as text.
  it.each([
    ["a javascript: link", "[x](javascript:alert(1))", "[x](javascript:alert(1))"],
    ["in capitals", "[x](JavaScript:alert(1))", "[x](JavaScript:alert(1))"],
    ["with a tab in its scheme", "[x](java\tscript:alert(1))", "[x](java\tscript:alert(1))"],
    ["with blanks before it", "[x]( javascript:alert(1))", "[x]( javascript:alert(1))"],
    ["a vbscript: link", "[x](vbscript:msgbox)", "[x](vbscript:msgbox)"],
    ["a data: link", "[x](data:text/html,hi)", "[x](data:text/html,hi)"],
    ["a file: picture", "![x](file:///etc/passwd)", "![x](file:///etc/passwd)"],
    ["a javascript: picture", "![x](javascript:alert(1))", "![x](javascript:alert(1))"],
    ["a protocol-relative link", "[x](//evil.example/a)", "[x](//evil.example/a)"],
    ["a data: picture is kept", "![dot](data:image/png;base64,iVBO)", '<img src="data:image/png;base64,iVBO" alt="dot">'],
  ])("%s", (_, markdown, html) => expect(renderInline(markdown)).toBe(html));

  // Mended: no replacement acts inside an attribute value or a code span.
  it.each([
    ["math signs in a URL", "[cost](https://x.org/$a$)", '<a href="https://x.org/$a$">cost</a>'],
    ["stars in a URL", "[a](https://x.org/*b*/**c**)", '<a href="https://x.org/*b*/**c**">a</a>'],
    ["tildes in a URL", "[a](https://x.org/~~b~~)", '<a href="https://x.org/~~b~~">a</a>'],
    ["marks in alt text", "![*a* $b$ ~~c~~](p.png)", '<img src="p.png" alt="*a* $b$ ~~c~~">'],
    ["double brackets in a URL", "[a](https://x.org/[[b]])", '<a href="https://x.org/[[b]]">a</a>'],
    ["backticks in a URL", "[a](https://x.org/`b`)", '<a href="https://x.org/`b`">a</a>'],
    ["stars and dollars in code", "`a*b*c $d$ **e** [[f]] [g](h)`", "<code>a*b*c $d$ **e** [[f]] [g](h)</code>"],
    ["quotes in a URL stay inside the attribute", '[a](x.html"onclick="b)', '<a href="x.html&quot;onclick=&quot;b">a</a>'],
  ])("%s", (_, markdown, html) => expect(renderInline(markdown)).toBe(html));
});

// Mended: fenced and math blocks keep their lines as written, so exported
// code keeps its indentation.
describe("code keeps its lines", () => {
  it.each([
    ["indentation in a fence", "```py\ndef f():\n    return 1\n```", '<pre class="language-py"><code>def f():\n    return 1</code></pre>'],
    ["an indented closing fence still closes", "```\n  a\n   ```\nafter", '<pre class="language-"><code>  a</code></pre>\n<p>after</p>'],
    ["indentation in math", "$$\n  \\begin{x}\n    y\n$$", '<pre class="math-block">  \\begin{x}\n    y</pre>'],
  ])("%s", (_, markdown, html) => expect(render_markdown_html(markdown)).toBe(html));
});

it("escapes the four characters", () => expect(escapeHtml(`<&>"'`)).toBe("&lt;&amp;&gt;&quot;'"));
