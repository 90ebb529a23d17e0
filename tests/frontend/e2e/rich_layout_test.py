"""The rich editor's chunks on the page, in the real executable: every block
is where it would be with no chunks at all (each kind of block at the end of
one chunk and at the start of the next, the chunks laid out on their own,
against the same page with the chunks dissolved and their rules taken out);
a table wider than the page widens it and is drawn whole; scrolling up
through a long note from its end, the text in the window moves by the
scroll alone as the chunks above are first drawn; lines typed at the end of
a chunk until it is split keep the caret in the window, and the text above
moves by the scroll alone; no chunk in the window is ever left undrawn for a
frame, as a note opens or as a chunk is split.

usage: rich_layout_test.py <tarnwick binary> <artifacts folder> [case names]"""

import sys

from rig import expect, run_cases
from rich_editor_test import RICH, long_note, open_rich, put_cursor_after
from workspace_test import open_workspace, read

from selenium.webdriver.common.keys import Keys

# Blocks of every kind the editor draws, one Markdown block each.
KINDS = {
    "paragraph": "A paragraph {n} long enough to say something.",
    "h1": "# Heading one {n}",
    "h2": "## Heading two {n}",
    "h3": "### Heading three {n}",
    "h4": "#### Heading four {n}",
    "h5": "##### Heading five {n}",
    "h6": "###### Heading six {n}",
    "quote": "> A quote {n}.",
    "quote of two": "> A quote {n}.\n>\n> - with a list",
    "bullets": "* first {n}\n* second",
    "numbers": "1. first {n}\n2. second",
    "tasks": "- [ ] open {n}\n- [x] done",
    "nested": "+ outer {n}\n  + inner",
    "list ending in code": "- item {n}\n\n  ```\n  code\n  ```",
    "code": "```python\nprint({n})\n```",
    "math": "$$\nx^{n}\n$$",
    "html": "<div>html {n}</div>",
    "rule": "---",
    "table": "| a {n} | b |\n|:--|--:|\n| 1 | 2 |",
}
CHUNK_BLOCKS = 64
MARKED_ALIKE = {"tasks", "list ending in code"}


def edges_note():
    """Front matter, then chunks of filler paragraphs with a pair of kinds
    at each edge between two chunks: every kind last in one chunk and first
    in another, against different neighbours. Short enough to be read
    whole, so that the chunks are as made (CHUNK_BLOCKS blocks each)."""
    names = list(KINDS)
    pairs = [(names[i], names[(i + 7) % len(names)]) for i in range(len(names))]
    # (two lists with the same marker side by side would be read as one)
    assert not any(a == b or {a, b} <= MARKED_ALIKE for a, b in pairs)
    blocks = [f"F{n}." for n in range(CHUNK_BLOCKS * (len(pairs) + 1))]
    for k, (last, first) in enumerate(pairs, start=1):
        blocks[CHUNK_BLOCKS * k - 1] = KINDS[last].replace("{n}", str(k))
        blocks[CHUNK_BLOCKS * k] = KINDS[first].replace("{n}", str(k))
    return "---\ntitle: Edges\n---\n\n" + "\n\n".join(blocks) + "\n", pairs


# Where every top-level block is, relative to the editor's top left.
PLACES = """
const pm = document.querySelector('.tw-group-active .ProseMirror');
const origin = pm.getBoundingClientRect();
const blocks = [];
for (const child of pm.children) {
  if (child.classList.contains('tw-chunk')) blocks.push(...child.children); else blocks.push(child);
}
return blocks.map((b) => { const r = b.getBoundingClientRect();
  return [b.tagName, r.top - origin.top, r.left - origin.left, r.width, r.height]; });
"""

# Every chunk laid out on its own, as a chunk near the window is (by a
# style sheet: the editor would redraw a chunk whose own style was changed).
CONTAINED = """
const sheet = document.createElement('style');
sheet.textContent = '.tw-chunk { content-visibility: visible !important; contain: layout paint style !important; }';
document.head.append(sheet);
"""

# The chunks dissolved: their rules out of the style sheets, their boxes gone.
DISSOLVED = """
for (const sheet of document.styleSheets) {
  for (let i = sheet.cssRules.length - 1; i >= 0; i--)
    if (/tw-chunk|data-above/.test(sheet.cssRules[i].selectorText || '')) sheet.deleteRule(i);
}
const sheet = document.createElement('style');
sheet.textContent = '.tw-group-active .tw-chunk { display: contents !important; }';
document.head.append(sheet);
"""

# The page drawn a few times over.
FRAMES = """
const done = arguments[arguments.length - 1];
let left = arguments[0];
const step = () => (--left <= 0 ? done(true) : requestAnimationFrame(step));
requestAnimationFrame(step);
"""


def frames(rig, count=4):
    rig.driver.execute_async_script(FRAMES, count)


def steady_places(rig):
    """The places once two readings a moment apart agree (code editors and
    previews are made as they come near the window)."""
    last = None
    for _ in range(40):
        frames(rig, 6)
        now = rig.driver.execute_script(PLACES)
        if now == last:
            return now
        last = now
    raise RuntimeError("the page kept changing")


def case_blocks_where_they_would_be_without_chunks(binary, artifacts):
    note, pairs = edges_note()
    rig, _ = open_workspace(binary, artifacts, {"Edges.md": note}, RICH)
    try:
        open_rich(rig, "Edges.md")
        chunks = rig.driver.execute_script(
            "return [...document.querySelectorAll('.tw-group-active .ProseMirror > .tw-chunk')].map(c => c.childElementCount)")
        expect(len(chunks) == len(pairs) + 1 and all(n == CHUNK_BLOCKS for n in chunks), f"the chunks as made: {chunks}")
        # Every block drawn once (previews made), top to bottom.
        rig.driver.execute_script(
            "const host = document.querySelector('.tw-group-active .tw-rich-host');"
            "window.twWalk = (async () => { for (let y = 0; y < host.scrollHeight; y += host.clientHeight / 2) {"
            "  host.scrollTop = y; await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r))); }"
            "  host.scrollTop = 0; window.twWalked = true; })();")
        expect(rig.wait_for(lambda: rig.driver.execute_script("return window.twWalked === true"), timeout=60), "the walk did not end")
        rig.driver.execute_script(CONTAINED)
        contained = steady_places(rig)
        rig.driver.execute_script(DISSOLVED)
        frames(rig)
        dissolved = rig.driver.execute_script(PLACES)
        expect(len(contained) == len(dissolved) == CHUNK_BLOCKS * (len(pairs) + 1) + 1,
               f"blocks: {len(contained)} contained, {len(dissolved)} dissolved")
        moved = [(i, a, b) for i, (a, b) in enumerate(zip(contained, dissolved))
                 if a[0] != b[0] or any(abs(x - y) > 0.02 for x, y in zip(a[1:], b[1:]))]
        # (the first place is the front matter's)
        where = {CHUNK_BLOCKS * k + 1: f"first after {last} -> {first}" for k, (last, first) in enumerate(pairs, start=1)}
        expect(not moved, "blocks not where they would be without chunks: " + "; ".join(
            f"place {i} ({where.get(i, 'inside a chunk')}) {a} against {b}" for i, a, b in moved[:6]))
    finally:
        rig.stop()
        rig.remove()


WIDE = ("Before the table.\n\n| " + " | ".join(f"column {n}" for n in range(30)) + " |\n|"
        + "---|" * 30 + "\n| " + " | ".join(f"cell {n}" for n in range(30)) + " |\n\nAfter the table.\n")


def case_wide_table_widens_the_page(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, {"Wide.md": WIDE}, RICH)
    try:
        open_rich(rig, "Wide.md")
        frames(rig)
        got = rig.driver.execute_script(
            "const host = document.querySelector('.tw-group-active .tw-rich-host');"
            "const widths = [host.scrollWidth, host.clientWidth];"
            "host.scrollLeft = host.scrollWidth;"
            "const cell = [...document.querySelectorAll('.tw-group-active .ProseMirror th')].pop();"
            "const r = cell.getBoundingClientRect(), h = host.getBoundingClientRect();"
            "const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);"
            "return [...widths, r.left >= h.left && r.right <= h.right, !!hit && cell.contains(hit)];")
        scroll_width, client_width, inside, hit = got
        expect(scroll_width > client_width + 500, f"the page is {scroll_width} wide in a window of {client_width}")
        expect(inside and hit, f"the table's last column, scrolled to, is not drawn there (in the window {inside}, hit {hit})")
        rig.page_screenshot("wide-table")
    finally:
        rig.stop()
        rig.remove()


# Scrolls up by `arguments[0]` pixels at a time, `arguments[1]` times, a few
# frames apart; for each step, how far the first block at or below the
# window's middle moved in the window.
SCROLL_UP = """
const done = arguments[arguments.length - 1];
const [by, steps] = [arguments[0], arguments[1]];
const host = document.querySelector('.tw-group-active .tw-rich-host');
const frames = (n) => new Promise((r) => { const s = () => (--n <= 0 ? r() : requestAnimationFrame(s)); requestAnimationFrame(s); });
(async () => {
  const moves = [];
  for (let i = 0; i < steps && host.scrollTop > by; i++) {
    const h = host.getBoundingClientRect();
    let block = null;
    for (let y = h.top + h.height / 2; !block && y < h.bottom; y += 4) {
      const at = document.elementFromPoint(h.left + h.width / 2, y);
      block = at && at.closest('.tw-chunk > *');
    }
    const before = block.getBoundingClientRect().top;
    host.scrollTop -= by;
    await frames(6);
    moves.push(block.isConnected ? block.getBoundingClientRect().top - before : null);
  }
  done(moves);
})();
"""


def case_scrolling_up_keeps_the_text(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, {"Long.md": long_note()}, RICH)
    try:
        open_rich(rig, "Long.md")
        expect(rig.wait_for(lambda: not rig.driver.execute_script(
            "return !!document.querySelector('.tw-note-rest')"), timeout=60), "the rest of the note was not read")
        rig.driver.execute_script("const host = document.querySelector('.tw-group-active .tw-rich-host');"
                                  "host.scrollTop = host.scrollHeight;")
        frames(rig, 10)
        rig.driver.set_script_timeout(120)
        moves = rig.driver.execute_async_script(SCROLL_UP, 700, 60)
        expect(len(moves) >= 40 and None not in moves, f"steps measured: {moves}")
        jumps = [(i, m) for i, m in enumerate(moves) if m is not None and abs(m - 700) > 1]
        expect(not jumps, f"text in the window moved by more than the scroll: {jumps[:8]} of {len(moves)} steps")
        rig.page_screenshot("long-note-scrolled-up")
    finally:
        rig.stop()
        rig.remove()


# From now on, at every frame, the text of each chunk in the window that the
# page is leaving undrawn (as it would show it: empty).
WATCH_UNDRAWN = """
window.twUndrawn = [];
window.twWatching = true;
const look = () => {
  const host = document.querySelector('.tw-group-active .tw-rich-host');
  if (host) {
    const h = host.getBoundingClientRect();
    for (const c of document.querySelectorAll('.tw-chunk')) {
      const r = c.getBoundingClientRect(), first = c.firstElementChild;
      if (r.bottom > h.top && r.top < h.bottom && first && !first.checkVisibility({contentVisibilityAuto: true}))
        window.twUndrawn.push(first.textContent.slice(0, 24));
    }
  }
  if (window.twWatching) requestAnimationFrame(look);
};
requestAnimationFrame(look);
"""


def undrawn(rig):
    return rig.driver.execute_script("window.twWatching = false; return window.twUndrawn")


def case_a_note_is_drawn_in_its_first_frame(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, {"First.md": "First note.\n", "Second.md": lines_note(3 * CHUNK_BLOCKS)}, RICH)
    try:
        open_rich(rig, "First.md")
        rig.driver.execute_script(WATCH_UNDRAWN)
        open_rich(rig, "Second.md")
        frames(rig, 20)
        left = undrawn(rig)
        expect(not left, f"chunks in the window left undrawn for a frame: {left[:6]}")
    finally:
        rig.stop()
        rig.remove()


def lines_note(blocks):
    return "\n\n".join(f"Line {n} of the note, short." for n in range(blocks)) + "\n"


def case_typing_past_a_chunk(binary, artifacts):
    """Lines typed at the end of a chunk until it is split: the caret stays
    in the window and the note holds what was typed; then, scrolling up from
    there, the text in the window moves by the scroll alone."""
    blocks = 4 * CHUNK_BLOCKS
    note = lines_note(blocks)
    rig, folder = open_workspace(binary, artifacts, {"Lines.md": note}, RICH)
    try:
        open_rich(rig, "Lines.md")
        put_cursor_after(rig, f"Line {2 * CHUNK_BLOCKS - 1} of")
        typed = CHUNK_BLOCKS + 8
        rig.driver.execute_script(WATCH_UNDRAWN)
        for n in range(typed):
            rig.driver.switch_to.active_element.send_keys(Keys.ENTER, f"typed {n}")
        frames(rig)
        left = undrawn(rig)
        expect(not left, f"chunks in the window left undrawn for a frame: {left[:6]}")
        caret = rig.driver.execute_script(
            "const n = getSelection().focusNode;"
            "const r = (n.nodeType === 1 ? n : n.parentElement).closest('p').getBoundingClientRect();"
            "const h = document.querySelector('.tw-group-active .tw-rich-host').getBoundingClientRect();"
            "return [r.top >= h.top && r.bottom <= h.bottom, r.top, h.top, h.bottom];")
        expect(caret[0], f"the caret is out of the window: {caret}")
        sizes = rig.driver.execute_script(
            "return [...document.querySelectorAll('.tw-group-active .ProseMirror > .tw-chunk')].map(c => c.childElementCount)")
        expect(len(sizes) == 5 and sum(sizes) == blocks + typed, f"the chunks after the typing: {sizes}")
        wanted = note.replace(f"Line {2 * CHUNK_BLOCKS - 1} of the note, short.\n",
                              f"Line {2 * CHUNK_BLOCKS - 1} of the note, short.\n\n"
                              + "\n\n".join(f"typed {n}" for n in range(typed)) + "\n")
        expect(rig.wait_for(lambda: read(folder, "Lines.md") == wanted, timeout=15),
               "the note on disk differs from the typing")
        rig.driver.set_script_timeout(120)
        moves = rig.driver.execute_async_script(SCROLL_UP, 400, 60)
        jumps = [(i, m) for i, m in enumerate(moves) if m is None or abs(m - 400) > 1]
        expect(len(moves) >= 10 and not jumps, f"text in the window moved by more than the scroll: {jumps[:8]} of {len(moves)} steps")
    finally:
        rig.stop()
        rig.remove()


CASES = {
    "edges": case_blocks_where_they_would_be_without_chunks,
    "wide": case_wide_table_widens_the_page,
    "scroll": case_scrolling_up_keeps_the_text,
    "split": case_typing_past_a_chunk,
    "first frame": case_a_note_is_drawn_in_its_first_frame,
}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
