"""Finding and linking in the real executable, on a real vault: a word typed
into the search field letter by letter (each keystroke's results timed),
results with marked passages, Enter opening the note; the quick switcher in
each of its scopes, the scope kept; the backlinks of a note linked from two
others; the knowledge map with as many nodes and edges as the vault has notes
and linked pairs, a colour group painted on the map, and the local graph.
Screenshots of the results, the switcher, the inspector and the maps.

usage: finding_test.py <tarnwick binary> <artifacts folder> [case names]"""

import json
import os
import re
import statistics
import struct
import sys
import time
import zlib

from rig import expect, run_cases
from workspace_test import click, find, keys, open_from_list, open_workspace, settled, show_folder

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

NOTES = {
    "Hub.md": "# Hub\n\nWhere the paths meet.\n",
    "Garden/Roses.md": "Roses along the river wall.\nSee [[Hub]] for the plan.\n",
    "Garden/Café Müller.md": "Coffee by the river.\n\n- [[Hub|the hub]] again\n- [[Nowhere]]\n",
    "Journal/Monday.md": "A quiet day. The riverbank was flooded.\n",
    "Journal/Tuesday.md": "Stones, moss and a wren; [[Roses]] and [[Café Müller]].\n",
    "Orphan.md": "Nothing links here and it links nowhere.\n",
}


def linked_pairs(notes):
    """The distinct (source, target) pairs of wiki links that name a note, by
    title, as the vault's own count."""
    titles = {os.path.splitext(os.path.basename(p))[0].lower(): p for p in notes}
    pairs = set()
    for path, text in notes.items():
        for target in re.findall(r"\[\[([^\]|#]+)", text):
            to = titles.get(target.strip().lower())
            if to is not None and to != path:
                pairs.add((path, to))
    return pairs


def active_tab(rig):
    return rig.driver.execute_script(
        "const t = document.querySelector('.tw-group-active [role=tab][aria-selected=true]');"
        "return t ? t.dataset.path : null")


def search_state(rig):
    return rig.driver.execute_script(
        "const r = document.querySelector('#tw-search-results');"
        "return r ? [r.dataset.query, Number(r.dataset.total)] : [null, 0]")


def case_search_as_you_type(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, NOTES, {"twTrace": "1"})
    try:
        keys(rig, Keys.CONTROL, "k")
        expect(rig.wait_for(lambda: rig.driver.execute_script(
            "return document.activeElement?.classList.contains('tw-search-field')")), "Ctrl+K did not focus the search field")
        field = find(rig, ".tw-search-field")[0]
        expect(field.get_attribute("placeholder") == "Search Tarnwick…", "the field's placeholder")
        typed = ""
        times = []
        for letter in "river":
            typed += letter
            started = time.monotonic()
            field.send_keys(letter)
            expect(rig.wait_for(lambda: search_state(rig)[0] == typed, 10), f"no results for {typed!r}")
            times.append((time.monotonic() - started) * 1000)
        print("search as typed, ms per keystroke (driver round trip included):",
              " ".join(f"{ms:.0f}" for ms in times), f"median {statistics.median(times):.0f}", flush=True)
        found = rig.driver.execute_script(
            "return [...document.querySelectorAll('.tw-search-item')].map(i => [i.dataset.path, i.dataset.place,"
            " i.querySelector('.tw-search-snippet').innerHTML])")
        paths = [f[0] for f in found]
        expect(sorted(paths) == ["Garden/Café Müller.md", "Garden/Roses.md", "Journal/Monday.md"],
               f"the notes holding a word beginning 'river': {paths}")
        expect(all("<mark>river" in f[2].lower() for f in found), f"each passage marks its match: {found}")
        rig.page_screenshot("search-results")
        # A phrase, then a word with its diacritics left out.
        field.clear()
        field.send_keys('"river wall"')
        expect(rig.wait_for(lambda: search_state(rig) == ['"river wall"', 1]), f"the phrase: {search_state(rig)}")
        field.clear()
        field.send_keys("muller")
        # Its title first, then the note that links to it by name.
        expect(rig.wait_for(lambda: search_state(rig) == ["muller", 2]), f"diacritics folded: {search_state(rig)}")
        places = rig.driver.execute_script("return [...document.querySelectorAll('.tw-search-item')].map(i => i.dataset.place)")
        expect(places == ["title", "text"], f"the title hit first: {places}")
        field.send_keys(Keys.ENTER)
        expect(rig.wait_for(lambda: active_tab(rig) == "Garden/Café Müller.md"), f"Enter opened {active_tab(rig)}")
        field.send_keys(Keys.ESCAPE)
        expect(rig.wait_for(lambda: find(rig, ".tw-folder-tree")[0].is_displayed()), "Escape gave back the folders")
        # The page's own time from a keystroke's render to its results.
        rig.wait_for(lambda: len(re.findall(r"search\.query", rig.trace())) >= 8)
        page = [float(ms) for ms in re.findall(r"search\.query length=\d+ hits=\d+ ms=([0-9.]+)", rig.trace())]
        expect(len(page) >= 5, f"the search traced its keystrokes: {page}")
        print("search as typed, ms in the page:", " ".join(f"{ms:.1f}" for ms in page), flush=True)
    finally:
        rig.stop()
        rig.remove()


def drawn_rows(rig):
    return rig.driver.execute_script(
        "return [...document.querySelectorAll('.tw-search-item')].map(i => Number(i.dataset.index))")


def case_many_results(binary, artifacts):
    """Of many results only the rows in view are drawn, the others as they
    are scrolled or arrowed to; the note list stays on the page, hidden,
    while the field holds a text."""
    many = {f"Field/River {i:03d}.md": f"By the river, note {i}.\n" for i in range(120)}
    rig, _ = open_workspace(binary, artifacts, {**NOTES, **many})
    try:
        rig.driver.execute_script("document.querySelector('.tw-note-list').twKept = true")
        field = find(rig, ".tw-search-field")[0]
        field.send_keys("river")
        expect(rig.wait_for(lambda: search_state(rig) == ["river", 123]), f"the results: {search_state(rig)}")
        expect(rig.driver.execute_script("return document.querySelector('.tw-note-list').twKept === true"),
               "the note list was taken down while searching")
        expect(not find(rig, ".tw-note-list")[0].is_displayed(), "the note list shows beside the results")
        rows = drawn_rows(rig)
        expect(rows[:1] == [0] and 0 < len(rows) < 50, f"rows drawn of the 50 shown: {rows}")
        # The heading reads whole: the count, and how many are shown, each
        # within its width.
        heading = rig.driver.execute_script(
            "const h = document.querySelector('.tw-search-results h2');"
            "return [[...h.children].map(p => p.textContent), [h, ...h.children].every(p => p.scrollWidth <= p.clientWidth)]")
        expect(heading == [["123 notes", "the first 50"], True], f"the results' heading is cut: {heading}")
        rig.page_screenshot("many-results")
        rig.driver.execute_script("const r = document.querySelector('#tw-search-results'); r.scrollTop = r.scrollHeight")
        expect(rig.wait_for(lambda: 49 in drawn_rows(rig)), f"scrolled to the end, rows drawn: {drawn_rows(rig)}")
        expect(0 not in drawn_rows(rig), f"the first row is still drawn at the end: {drawn_rows(rig)}")
        rig.driver.execute_script("document.querySelector('#tw-search-results').scrollTop = 0")
        expect(rig.wait_for(lambda: 0 in drawn_rows(rig)), f"scrolled back, rows drawn: {drawn_rows(rig)}")
        # Arrowed to the 31st row: it is drawn, chosen and in view once the
        # page has handled the presses (the driver returns when they are sent).
        field.send_keys(Keys.ARROW_DOWN * 30)

        def chosen_row():
            return rig.driver.execute_script(
                "const c = document.querySelector('.tw-search-item.tw-selected'); const box = document.querySelector('#tw-search-results');"
                "if (!c) return null; const r = c.getBoundingClientRect(), b = box.getBoundingClientRect();"
                "return [Number(c.dataset.index), c.dataset.path, r.top >= b.top - 1 && r.bottom <= b.bottom + 1]")
        rig.wait_for(lambda: (row := chosen_row()) is not None and row[0] == 30 and row[2])
        chosen = chosen_row()
        expect(chosen is not None and chosen[0] == 30 and chosen[2], f"the chosen row: {chosen}")
        field.send_keys(Keys.ENTER)
        expect(rig.wait_for(lambda: active_tab(rig) == (chosen or [None, None])[1]), f"Enter opened {active_tab(rig)}, not {chosen}")
        field.send_keys(Keys.ESCAPE)
        expect(rig.wait_for(lambda: find(rig, ".tw-note-list")[0].is_displayed()), "Escape gave back the note list")
        expect(rig.driver.execute_script("return document.querySelector('.tw-note-list').twKept === true"),
               "the note list shown again is a new one")
    finally:
        rig.stop()
        rig.remove()


def switcher_items(rig):
    return rig.driver.execute_script(
        "return [...document.querySelectorAll('.tw-switcher-item')].map(i => `${i.dataset.kind}:${i.dataset.key}:${i.dataset.via}`)")


def switcher_scope(rig):
    return rig.driver.execute_script("return document.querySelector('.tw-switcher')?.dataset.scope ?? null")


def case_switcher_scopes(binary, artifacts):
    notes = {**NOTES, "Garden/plan.png": "png"}
    rig, _ = open_workspace(binary, artifacts, notes)
    try:
        # One note open in a tab, the folder Garden selected.
        open_from_list(rig, "Hub.md")
        show_folder(rig, "Garden")
        keys(rig, Keys.CONTROL, "o")
        expect(rig.wait_for(lambda: find(rig, ".tw-switcher-field")), "Ctrl+O did not open the switcher")
        field = find(rig, ".tw-switcher-field")[0]
        expect(field.get_attribute("placeholder") == "Search All Notes…", "the switcher's placeholder")
        expect(switcher_scope(rig) == "vault", f"the first scope is the notes: {switcher_scope(rig)}")
        note_items = {f"note:{path}:title" for path in notes if path.endswith(".md")}
        wanted = {
            "vault": note_items,
            "folder": {"note:Garden/Roses.md:title", "note:Garden/Café Müller.md:title", "attachment:Garden/plan.png:title"},
            "opened": {"note:Hub.md:title"},
            "all": note_items | {"attachment:Garden/plan.png:title"},
        }
        expect(set(settled(rig, lambda: switcher_items(rig))) == wanted["vault"], f"scope vault: {switcher_items(rig)}")
        for scope in ["folder", "opened", "all", "vault"]:
            field.send_keys(Keys.TAB)
            expect(rig.wait_for(lambda: switcher_scope(rig) == scope), f"Tab went to {switcher_scope(rig)}, not {scope}")
            expect(rig.wait_for(lambda: set(switcher_items(rig)) == wanted[scope]), f"scope {scope}: {switcher_items(rig)}")
            if scope == "all":
                field.send_keys("plan")
                expect(rig.wait_for(lambda: switcher_items(rig)[:1] == ["attachment:Garden/plan.png:title"]),
                       f"the attachment in 'all': {switcher_items(rig)}")
                rig.page_screenshot("switcher-all")
                field.send_keys(Keys.BACKSPACE * 4)
        field.send_keys(Keys.SHIFT, Keys.TAB)
        expect(rig.wait_for(lambda: switcher_scope(rig) == "all"), f"Shift+Tab went to {switcher_scope(rig)}")
        field.send_keys(Keys.TAB)
        expect(rig.driver.execute_script("return localStorage.getItem('Tarnwick.QuickSearch.Scope')") == "vault",
               "the scope is kept")
        # Fuzzy title first, then the notes whose texts hold the word.
        field.clear()
        field.send_keys("wren")
        expect(rig.wait_for(lambda: switcher_items(rig) == ["note:Journal/Tuesday.md:text"]), f"a text hit: {switcher_items(rig)}")
        field.clear()
        field.send_keys("cmu")
        expect(rig.wait_for(lambda: switcher_items(rig)[:1] == ["note:Garden/Café Müller.md:title"]), f"fuzzy: {switcher_items(rig)}")
        rig.page_screenshot("switcher")
        field.send_keys(Keys.ENTER)
        expect(rig.wait_for(lambda: not find(rig, ".tw-switcher") and active_tab(rig) == "Garden/Café Müller.md"),
               f"Enter opened {active_tab(rig)}")
        # The second shortcut; Escape closes.
        keys(rig, Keys.CONTROL, Keys.SHIFT, "f")
        expect(rig.wait_for(lambda: find(rig, ".tw-switcher")), "Ctrl+Shift+F did not open the switcher")
        find(rig, ".tw-switcher-field")[0].send_keys(Keys.ESCAPE)
        expect(rig.wait_for(lambda: not find(rig, ".tw-switcher")), "Escape did not close the switcher")
    finally:
        rig.stop()
        rig.remove()


def case_backlinks(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, NOTES)
    try:
        open_from_list(rig, "Hub.md")
        keys(rig, Keys.CONTROL, "5")
        expect(rig.wait_for(lambda: find(rig, '.tw-inspector[data-note="Hub.md"]')), "Ctrl+5 did not show the inspector")
        back = settled(rig, lambda: rig.driver.execute_script(
            "return [...document.querySelectorAll('[data-section=backlinks] li[data-source]')].map(li =>"
            " [li.dataset.source, [...li.querySelectorAll('.tw-inspector-line')].map(b => b.textContent)])"))
        expect(back == [["Garden/Café Müller.md", ["- [[Hub|the hub]] again"]], ["Garden/Roses.md", ["See [[Hub]] for the plan."]]],
               f"the backlinks of Hub: {back}")
        expect(rig.driver.execute_script("return document.activeElement?.dataset.section") == "backlinks",
               "the backlinks have the focus")
        details = rig.driver.execute_script(
            "return Object.fromEntries([...document.querySelectorAll('[data-detail]')].map(d => [d.dataset.detail, d.type === 'checkbox' ? d.checked : d.textContent]))")
        expect(details.get("path") == "Hub.md" and details.get("words") == "5" and re.fullmatch(r"[0-9a-f-]{36}", details.get("id", "")),
               f"the details: {details}")
        rig.page_screenshot("inspector-hub")
        # A note's own links: one named note, one unresolved.
        click(rig, '[data-source="Garden/Café Müller.md"] .tw-inspector-note')
        expect(rig.wait_for(lambda: find(rig, '.tw-inspector[data-note="Garden/Café Müller.md"]')), "the backlink did not open its note")
        out = settled(rig, lambda: rig.driver.execute_script(
            "return [[...document.querySelectorAll('[data-target]')].map(e => e.dataset.target),"
            " [...document.querySelectorAll('[data-unresolved]')].map(e => e.dataset.unresolved),"
            " [...document.querySelectorAll('[data-source]')].map(e => e.dataset.source)]"))
        expect(out == [["Hub.md"], ["Nowhere"], ["Journal/Tuesday.md"]], f"the links of Café Müller: {out}")
        rig.page_screenshot("inspector-cafe")
    finally:
        rig.stop()
        rig.remove()


def png_pixels(path):
    """The RGBA pixels of an 8-bit RGB or RGBA PNG (as the driver writes
    them), as (width, height, rows of bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    idat = b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert depth == 8 and colour in (2, 6), "an 8-bit RGB(A) PNG"
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


def colour_spots(path, rgb):
    width, _, step, rows = png_pixels(path)
    wanted = bytes(rgb)
    return [(x, y) for y, row in enumerate(rows) for x in range(width) if row[x * step:x * step + 3] == wanted]


def count_colour(path, rgb):
    return len(colour_spots(path, rgb))


def colour_centre(path, rgb, box):
    """The middle of the pixels of colour `rgb` within `box` (left, top,
    right, bottom)."""
    spots = [(x, y) for x, y in colour_spots(path, rgb) if box[0] <= x < box[2] and box[1] <= y < box[3]]
    if not spots:
        return None
    return (sum(x for x, _ in spots) // len(spots), sum(y for _, y in spots) // len(spots))


def map_state(rig):
    return rig.driver.execute_script(
        "const m = document.querySelector('.tw-map');"
        "return m ? {nodes: Number(m.dataset.nodes), edges: Number(m.dataset.edges), laidOut: m.dataset.laidOut,"
        " local: m.dataset.local} : null")


def case_knowledge_map(binary, artifacts):
    rig, folder = open_workspace(binary, artifacts, NOTES, {"twTrace": "1"})
    try:
        keys(rig, Keys.CONTROL, "4")
        expect(rig.wait_for(lambda: (map_state(rig) or {}).get("laidOut") == "true", 60), f"the map was not laid out: {map_state(rig)}")
        # Laid out in its worker, which the shell's content policy lets load.
        expect(rig.wait_for(lambda: re.search(r"map\.layout nodes=6 steps=\d+ ms=[0-9.]+ in=worker", rig.trace()), 10),
               "the layout did not run in its worker: " + " ".join(re.findall(r"map\.layout[^\n]*", rig.trace())))
        state = map_state(rig)
        expect(state["nodes"] == len(NOTES) and state["edges"] == len(linked_pairs(NOTES)),
               f"the map shows {state}, the vault has {len(NOTES)} notes and {len(linked_pairs(NOTES))} linked pairs")
        drawn = rig.driver.execute_script("return document.querySelectorAll('.tw-map-canvas canvas').length")
        expect(drawn > 0, "Cytoscape drew no canvas")
        rig.page_screenshot("map")
        # A colour group: the notes holding "river" in a pure red.
        click(rig, '[data-action="add-group"]')
        query = settled(rig, lambda: find(rig, '[data-group="0"] input[name="groupQuery"]')[0])
        query.send_keys("river")
        rig.driver.execute_script(
            "const i = document.querySelector('[data-group=\"0\"] input[name=groupColour]');"
            "const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;"
            "set.call(i, '#ff0000'); i.dispatchEvent(new Event('input', {bubbles: true}));")
        expect(rig.wait_for(lambda: rig.driver.execute_script(
            "return document.querySelector('[data-group=\"0\"] .tw-map-group-count')?.dataset.count") == "3"),
            "the group did not colour the three notes holding 'river'")
        time.sleep(0.5)
        shot = rig.page_screenshot("map-colour-group")
        red = count_colour(shot, (255, 0, 0))
        expect(red > 30, f"no red nodes on the map ({red} red pixels)")
        stored = json.loads(rig.driver.execute_script(
            "return Object.entries(localStorage).find(([k]) => k.startsWith('tarnwick.graph:'))?.[1] ?? 'null'"))
        expect(stored is not None and stored["groups"] == [{"query": "river", "colour": "#ff0000"}],
               f"the group is kept for the vault: {stored}")
        # The filter keeps the notes holding its text (never stored).
        filter_field = find(rig, 'input[name="filter"]')[0]
        filter_field.send_keys("river")
        expect(rig.wait_for(lambda: (map_state(rig) or {}).get("nodes") == 3), f"the filter: {map_state(rig)}")
        expect("river" not in json.dumps(json.loads(rig.driver.execute_script(
            "return Object.entries(localStorage).find(([k]) => k.startsWith('tarnwick.graph:'))[1]"))).replace('"query": "river"', ""),
            "the filter text was stored")
        filter_field.send_keys(Keys.BACKSPACE * 5)
        expect(rig.wait_for(lambda: (map_state(rig) or {}).get("nodes") == len(NOTES)), "the filter cleared")
        # A click on a node opens its note: the one note holding "nothing",
        # found on the screen by its colour.
        query.send_keys(Keys.BACKSPACE * 5, "nothing")
        expect(rig.wait_for(lambda: rig.driver.execute_script(
            "return document.querySelector('[data-group=\"0\"] .tw-map-group-count')?.dataset.count") == "1"),
            "the group did not find the one note holding 'nothing'")
        time.sleep(0.5)
        box = rig.driver.execute_script(
            "const r = document.querySelector('.tw-map-canvas').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]")
        spot = colour_centre(rig.page_screenshot("map-one-red"), (255, 0, 0), box)
        expect(spot is not None, "the red node is not on the screen")
        if spot is not None:
            # Hovering lights the node and its neighbours (the orphan has
            # none) and fades the rest: the other nodes' colour is gone.
            accent = (0x3b, 0x6e, 0x8f)
            before = count_colour(rig.page_screenshot("map-before-hover"), accent)
            body = find(rig, "body")[0]
            size = rig.driver.execute_script("return [document.body.clientWidth, document.body.clientHeight]")
            ActionChains(rig.driver).move_to_element_with_offset(body, spot[0] - size[0] // 2, spot[1] - size[1] // 2).perform()
            time.sleep(0.5)
            during = count_colour(rig.page_screenshot("map-hover"), accent)
            expect(before > 100 and during < before // 10, f"hovering faded the others: {before} accent pixels before, {during} during")
            ActionChains(rig.driver).click().perform()
            expect(rig.wait_for(lambda: active_tab(rig) == "Orphan.md"), f"the click on the node opened {active_tab(rig)}")
    finally:
        rig.stop()
        rig.remove()


def case_local_graph(binary, artifacts):
    rig, _ = open_workspace(binary, artifacts, NOTES)
    try:
        open_from_list(rig, "Hub.md")
        keys(rig, Keys.CONTROL, "5")
        click(rig, '[data-action="local-graph"]')
        expect(rig.wait_for(lambda: (map_state(rig) or {}).get("local") == "Hub.md"), f"no local graph: {map_state(rig)}")
        # Depth 1: the Hub and the two notes linking to it; depth 2 adds Tuesday.
        expect(rig.wait_for(lambda: map_state(rig)["nodes"] == 3 and map_state(rig)["edges"] == 2), f"depth 1: {map_state(rig)}")
        rig.page_screenshot("local-graph-1")
        select = find(rig, 'select[name="depth"]')[0]
        select.send_keys("2")
        expect(rig.wait_for(lambda: map_state(rig)["nodes"] == 4 and map_state(rig)["edges"] == 4), f"depth 2: {map_state(rig)}")
        expect(rig.wait_for(lambda: map_state(rig).get("laidOut") == "true", 30), "the local graph was not laid out")
        rig.page_screenshot("local-graph-2")
        click(rig, '[data-action="whole-vault"]')
        expect(rig.wait_for(lambda: map_state(rig)["local"] == "" and map_state(rig)["nodes"] == len(NOTES)), f"whole vault: {map_state(rig)}")
    finally:
        rig.stop()
        rig.remove()


CASES = {
    "search": case_search_as_you_type,
    "results": case_many_results,
    "switcher": case_switcher_scopes,
    "backlinks": case_backlinks,
    "map": case_knowledge_map,
    "local": case_local_graph,
}

if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
