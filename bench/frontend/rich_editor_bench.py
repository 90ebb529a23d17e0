"""The rich editor on a 5,000-line note in the real application: opening it
(click to the editor ready and drawn), typing latency (key to the next frame,
median and 95th percentile; once the note is all in, and again when the
page has settled), the serialisation the autosave runs after an
edit, and the editor chunks' sizes; when the rest of the note, read after
its beginning is shown, is all in. Peers in the same run: the Markdown
source editor opening and typing in the same note, the web engine alone
drawing the same content as a character is appended to it (no editor, the
floor of any typing there), parsing the note (the rich editor's own full
pass over it), and with --before, another build of the program (the one
before a change) measured the same way first. Each figure is printed with
the machine's load.

usage: rich_editor_bench.py <build folder> [--before <program>]"""

import json
import os
import re
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
sys.path.insert(0, here)
from rig import Rig  # noqa: E402
from workspace_bench import MANIFEST, TYPE_AND_SPLIT, load, percentile  # noqa: E402


def long_note(lines=5000):
    """Markdown as notes hold it: headings, paragraphs with marks, lists,
    tasks, code and quotes, repeated to `lines` lines."""
    block = [
        "## Section {n}", "",
        "The river runs past the *stone* and the **moss**, with `code` and a [link](https://example.com/{n}).",
        "A second line of the same paragraph, soft-wrapped in the source.", "",
        "- first item of list {n}", "- second item with [[Note {n}]]", "- [ ] a task", "- [x] a done task", "",
        "```python", "def f(x):", "    return x * {n}", "```", "",
        "> A quoted line.", "",
    ]
    out = []
    n = 0
    while len(out) < lines:
        out.extend(line.format(n=n) for line in block)
        n += 1
    return "\n".join(out[:lines]) + "\n"


def ready(rig, style):
    return rig.driver.execute_script(
        "const e = document.querySelector(`.tw-note-editor[data-style='${arguments[0]}']`);"
        "return !!e && e.dataset.ready === 'true'", style)


def open_in(rig, style):
    """Opens long.md in the given editor style; milliseconds to ready and drawn."""
    rig.driver.execute_script(
        "window.twBenchBeforeReload = true;"
        "localStorage.setItem('tarnwick.settings', JSON.stringify({editorStyle: arguments[0]}));"
        "location.reload();", style)
    rig.wait_for(lambda: not rig.driver.execute_script("return !!window.twBenchBeforeReload")
                 and rig.driver.find_elements("css selector", '.tw-note-item[data-path="long.md"]'), timeout=60)
    started = time.monotonic()
    # clicked from the page, so a long open does not hold the driver's call
    rig.driver.execute_script("setTimeout(() => { window.twClickedAt = performance.now();"
                              " document.querySelector('.tw-note-item[data-path=\"long.md\"]').click(); }, 0)")
    if not rig.wait_for(lambda: ready(rig, style), timeout=120):
        raise RuntimeError(f"the {style} editor did not open")
    rig.painted()
    return (time.monotonic() - started) * 1000


# The page's frames from now on, as the gaps between them.
FRAMES_START = """
window.twFrames = {gaps: [], last: performance.now(), run: true};
const step = (time) => {
  const f = window.twFrames;
  f.gaps.push(time - f.last);
  f.last = time;
  if (f.run) requestAnimationFrame(step);
};
requestAnimationFrame(step);
"""


def frames_stop(rig):
    gaps = rig.driver.execute_script("window.twFrames.run = false; return window.twFrames.gaps")
    return max(gaps, default=float("nan")), sum(1 for g in gaps if g > 50)


# The engine's own floor for the same page: the editor's content copied as
# plain elements (no editor, no script of ours), shown in its place, a
# character appended to its first paragraph at a time; milliseconds from the
# change to the start of the next frame, and of the layout forced at once.
ENGINE_FLOOR = """
const done = arguments[arguments.length - 1];
const editor = document.querySelector('.ProseMirror');
const copy = editor.cloneNode(true);
copy.contentEditable = 'false';
copy.classList.remove('ProseMirror');
editor.before(copy);
editor.style.display = 'none';
const text = copy.querySelector('p').firstChild;
const total = [], layout = [];
(async () => {
  for (let i = 0; i < arguments[0]; i++) {
    const changed = performance.now();
    text.appendData(i % 12 === 11 ? ' ' : 'x');
    copy.getBoundingClientRect();
    layout.push(performance.now() - changed);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    total.push(performance.now() - changed);
  }
  copy.remove();
  editor.style.display = '';
  done({total, layout});
})();
"""


def engine_floor(rig, keys=200):
    got = rig.driver.execute_async_script(ENGINE_FLOOR, keys)
    return percentile(got["total"], 0.5), percentile(got["total"], 0.95), percentile(got["layout"], 0.5)


def typing(rig, selector, keys=200):
    """Median and 95th percentile of the latency, the same of the script's
    part, the keys typed and how many of them the editor put in itself."""
    rig.driver.execute_script(
        "const e = document.querySelector(arguments[0]); e.focus();"
        "const r = document.createRange(); r.selectNodeContents(e.querySelector('p, .cm-line') || e); r.collapse(false);"
        "getSelection().removeAllRanges(); getSelection().addRange(r);", selector)
    rig.driver.set_script_timeout(600)
    got = rig.driver.execute_async_script(TYPE_AND_SPLIT, keys)
    total, script = got["total"], got["script"]
    return (percentile(total, 0.5), percentile(total, 0.95), percentile(script, 0.5), percentile(script, 0.95),
            len(total), got["taken"])


def traced(rig, name, key, timeout=15):
    """The values of `key` on the trace's `name` lines, once there is one: the
    page sends its trace lines in batches, a moment after they are made."""
    def found():
        return [float(v) for v in re.findall(rf"{re.escape(name)}.* {key}=([\d.]+)", rig.trace())]
    rig.wait_for(found, timeout=timeout)
    return found()


def chunk_sizes(build):
    report = json.load(open(os.path.join(build, "frontend", "chunks.json")))
    dist = os.path.join(build, "frontend", "dist")
    wanted = {"entry": lambda c: c["isEntry"], "rich editor": lambda c: "/richEditor-" in "/" + c["fileName"].split("/")[-1],
              "source editor": lambda c: "sourceEditor-" in c["fileName"], "KaTeX": lambda c: "katexRender-" in c["fileName"],
              "Mermaid core": lambda c: "mermaid.core-" in c["fileName"], "board": lambda c: "BoardView-" in c["fileName"],
              "emoji table": lambda c: "/table-" in "/" + c["fileName"].split("/")[-1]}
    for label, test in wanted.items():
        for chunk in report["chunks"]:
            if test(chunk):
                size = os.path.getsize(os.path.join(dist, chunk["fileName"]))
                print(f"{'chunk':>14}: {label:<14} {size:>9,} bytes  {chunk['fileName']}")


def measure(binary, label):
    print(f"--- {label}: {binary} ({load()})", flush=True)
    # Without the compositor: under Xvfb it gives the page about one frame a
    # second, and what waits for a frame would measure that.
    rig = Rig(binary, whole_screen=True)
    text = long_note()
    vault_id, folder = rig.add_vault("Bench Vault", {".tarnwick/vault.json": MANIFEST, "long.md": text})
    try:
        rig.start()
        rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id})
        rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-note-item"), timeout=120)
        print(f"{'note':>14}: {text.count(chr(10))} lines, {len(text):,} bytes")
        source_open = open_in(rig, "markdown")
        print(f"{'open':>14}: source editor {source_open:.0f} ms", flush=True)
        # The source editor's typing first: every reload of the page is one
        # more chance of the web engine's crash on reload seen on this
        # machine (its allocator's "deallocation did fail").
        s_median, s_p95, s_script, s_script95, n, _ = typing(rig, ".cm-content")
        print(f"{'typing':>14}: source median {s_median:5.1f} ms, p95 {s_p95:5.1f} ms over {n} keys (script {s_script:4.1f}/{s_script95:4.1f} ms;"
              f" peer; {load()})", flush=True)
        time.sleep(2.0)  # saved before the page is reloaded
        rich_open = open_in(rig, "normal")
        parse = traced(rig, "rich.open", "parseMs")
        view = traced(rig, "rich.open", "viewMs")
        # The page's clock at the click and where the editor's open trace
        # line was made (once the view was made): what came before the parse.
        clicked = rig.driver.execute_script("return window.twClickedAt")
        made = [float(v) for v in re.findall(r"^([\d.]+) rich\.open", rig.trace(), re.M)]
        before = made[-1] - view[-1] - parse[-1] - clicked
        print(f"{'open':>14}: rich {rich_open:7.0f} ms (before the editor {before:.0f} ms, parse {parse[-1]:.0f} ms, view {view[-1]:.0f} ms,"
              f" drawn and ready {rich_open - before - parse[-1] - view[-1]:.0f} ms), "
              f"source editor {source_open:.0f} ms (budget 500 ms; {load()})", flush=True)
        # A long note opens with its beginning; the rest is read off the
        # page's thread and put in after. Typing is measured once it is all in.
        rest_started = time.monotonic()
        rig.driver.execute_script(FRAMES_START)
        rig.wait_for(lambda: rig.driver.execute_script("return !document.querySelector('.tw-note-rest')"), timeout=300)
        longest_gap, long_gaps = frames_stop(rig)
        rest = traced(rig, "rich.rest", "readMs")
        joined = traced(rig, "rich.rest", "joinMs")
        print(f"{'rest':>14}: all in {(time.monotonic() - rest_started) * 1000 + rich_open:7.0f} ms after the click"
              f" (read in {min(rest) if rest else float('nan'):.0f} ms off the page's thread"
              f", joined in {min(joined) if joined else float('nan'):.0f} ms; {load()})", flush=True)
        slices = re.findall(r"rich\.rest\.in.* count=(\d+).* longestMs=([\d.]+)", rig.trace())
        print(f"{'frames':>14}: longest gap {longest_gap:5.0f} ms while the rest came, {long_gaps} gaps over 50 ms"
              + (f"; put in in {slices[-1][0]} slices, the longest {float(slices[-1][1]):.0f} ms" if slices else ""), flush=True)
        if "rich.reader" in rig.trace():
            print(f"{'reader':>14}: the worker failed, the rest was read on the page's thread", flush=True)
        r_median, r_p95, r_script, r_script95, n, taken = typing(rig, ".ProseMirror")
        print(f"{'typing':>14}: rich median {r_median:5.1f} ms, p95 {r_p95:5.1f} ms over {n} keys (script {r_script:4.1f}/{r_script95:4.1f} ms;"
              f" {taken} put in by the editor; budget p95 16 ms; {load()})", flush=True)
        # The same once the page has settled: in the second after a long
        # note's rest is put in, the engine's frames come unevenly.
        time.sleep(3.0)
        r_median, r_p95, r_script, r_script95, n, taken = typing(rig, ".ProseMirror")
        print(f"{'typing':>14}: rich, 3 s later, median {r_median:5.1f} ms, p95 {r_p95:5.1f} ms over {n} keys (script {r_script:4.1f}/{r_script95:4.1f} ms;"
              f" {taken} put in by the editor; {load()})", flush=True)
        time.sleep(2.0)  # the autosave runs the serialisation
        serialise = traced(rig, "rich.serialise", "ms")
        print(f"{'serialise':>14}: median {sorted(serialise)[len(serialise) // 2]:5.1f} ms, worst {max(serialise):5.1f} ms over "
              f"{len(serialise)} autosaves (budget 30 ms); reading the whole note {min(rest) if rest else min(parse):.0f} ms (peer)", flush=True)
        f_median, f_p95, f_layout = engine_floor(rig)
        print(f"{'typing':>14}: the engine alone on the same content median {f_median:5.1f} ms, p95 {f_p95:5.1f} ms"
              f" (its layout {f_layout:4.1f} ms; peer; {load()})", flush=True)
    finally:
        rig.stop()
        rig.remove()


def main(argv):
    args = list(argv)
    if "--before" in args:
        at = args.index("--before")
        measure(args[at + 1], "before")
        del args[at:at + 2]
    measure(os.path.join(args[0], "src", "shell", "tarnwick"), "this build")
    chunk_sizes(args[0])


if __name__ == "__main__":
    main(sys.argv[1:])
