"""Finding on a generated vault of 10,000 linked notes in the real
application, as the page measures it: building the search index and reading
the links when the vault opens, a query per keystroke typed into the search
field (each from its render to its results on the page, p50 and p95), the
knowledge map's model (resolving every link) and its layout (in its worker),
with the longest the page's own thread went unanswered meanwhile. A layout
that has not settled within the cap is reported as such, with the steps it
had made, and every other figure is printed all the same. Peers in the same
run: Python building a word index of the same texts, and scanning every text
for each typed prefix, the floor of a search without an index.

An earlier build given with --beside is measured in the same run, one
after the other on the same vault, for a figure before and after a change.

usage: finding_bench.py <build folder> [--beside <build folder>] [notes] [layout cap in seconds]"""

import json
import os
import random
import re
import statistics
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
from rig import Rig  # noqa: E402

from selenium.webdriver.common.keys import Keys  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Bench Vault",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"
QUERIES = ["river", "sto", "moss wren", "kalomi", "über"]


def generate(count):
    rng = random.Random(7)
    syllables = ["ka", "lo", "mi", "ren", "sto", "vel", "dra", "qui", "ne", "pa", "tor", "lis", "über", "çe"]
    vocabulary = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 3))) for _ in range(20000)]
    vocabulary += ["river", "stone", "moss", "wren", "field", "light"]
    notes = {}
    for i in range(count):
        words = []
        for _ in range(rng.randint(100, 400)):
            words.append(vocabulary[min(len(vocabulary) - 1, int(rng.random() ** 3 * len(vocabulary)))])
            if rng.random() < 0.01:
                words.append(f"[[note-{rng.randrange(count):05d}]]")
        lines = [" ".join(words[k:k + 14]) for k in range(0, len(words), 14)]
        notes[f"topic-{i % 50:02d}/note-{i:05d}.md"] = f"# Note {i}\n\n" + "\n".join(lines) + "\n"
    return notes


def traced(rig, name, count, timeout=600, required=True):
    found = []

    def look():
        found[:] = re.findall(name + r" ([^\n]*)", rig.trace())
        return len(found) >= count

    if not rig.wait_for(look, timeout=timeout):
        if not required:
            return None
        raise RuntimeError(f"no {count} {name} lines:\n" + rig.trace()[-2000:])
    return [dict(pair.split("=", 1) for pair in line.split()) for line in found]


# Timers every 50 ms in the page, keeping the longest they were late: how
# long the page's thread was busy at a stretch, from the map's opening and
# once its layout has taken its first steps.
PROBE = """
window.twProbe = {worst: 0, stepping: 0, at: performance.now()};
setInterval(() => {
  const now = performance.now();
  const late = now - window.twProbe.at - 50;
  window.twProbe.worst = Math.max(window.twProbe.worst, late);
  if (Number(document.querySelector('.tw-map')?.dataset.layoutSteps) > 0)
    window.twProbe.stepping = Math.max(window.twProbe.stepping, late);
  window.twProbe.at = now;
}, 50);
"""


def patient(rig, script, timeout=600):
    """The script's answer, asked again while the page is too busy to answer
    within the driver's time."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return rig.driver.execute_script(script)
        except Exception:  # the driver's read timed out: the page is busy
            if time.monotonic() > deadline:
                raise
            time.sleep(1)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def python_peers(notes):
    started = time.perf_counter()
    index = {}
    for path, text in notes.items():
        for word in re.findall(r"\w+", text.casefold()):
            index.setdefault(word, set()).add(path)
    build_ms = (time.perf_counter() - started) * 1000
    texts = [text.casefold() for text in notes.values()]
    scans = []
    for query in QUERIES:
        for end in range(1, len(query) + 1):
            pattern = re.compile(r"\b" + re.escape(query[:end].casefold()))
            started = time.perf_counter()
            sum(1 for text in texts if pattern.search(text))
            scans.append((time.perf_counter() - started) * 1000)
    return build_ms, scans


def measure(build, notes, layout_cap):
    """The page's figures for one build."""
    binary = os.path.join(build, "src", "shell", "tarnwick")
    # Without the compositor: under Xvfb it gives the page about one frame a
    # second, and what waits for a frame would measure that.
    rig = Rig(binary, whole_screen=True)
    vault_id, _ = rig.add_vault("Bench Vault", {".tarnwick/vault.json": MANIFEST, **notes})
    try:
        rig.start()
        rig.wait_for(lambda: "No vaults yet." in rig.text() or rig.driver.find_elements("css selector", ".tw-vault"))
        rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id,
                               "tarnwick.knownVaultIds": json.dumps([vault_id])})
        indexed = traced(rig, r"finding\.indexed", 1)[0]
        rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-search-field"), 120)
        field = rig.driver.find_elements("css selector", ".tw-search-field")[0]
        typed = 0
        for query in QUERIES:
            field.clear()
            for letter in query:
                field.send_keys(letter)
                typed += 1
                rig.wait_for(lambda: rig.driver.execute_script(
                    "return document.querySelector('#tw-search-results')?.dataset.query") == field.get_attribute("value"))
        field.send_keys(Keys.ESCAPE)
        queries = [q for q in traced(rig, r"search\.query", typed) if int(q["length"]) > 0]
        rig.driver.execute_script(PROBE)
        started = time.monotonic()
        field.send_keys(Keys.CONTROL, "4")
        model = traced(rig, r"map\.model", 1)[0]
        layout = traced(rig, r"map\.layout", 1, timeout=layout_cap, required=False)
        layout = layout[0] if layout else None
        waited = time.monotonic() - started
        steps = patient(rig, "return document.querySelector('.tw-map')?.dataset.layoutSteps")
        stall = patient(rig, "return [window.twProbe.worst, window.twProbe.stepping]")
        batches = traced(rig, r"map\.batch", 1, timeout=1, required=False) or []
    finally:
        rig.stop()
        rig.remove()
    return {"indexed": indexed, "queries": queries, "model": model, "layout": layout, "waited": waited,
            "steps": steps, "stall": stall, "batches": batches, "load": open("/proc/loadavg").read().strip()}


def report(build, figures, peer_build, peer_scans, layout_cap):
    indexed, queries, model, layout = figures["indexed"], figures["queries"], figures["model"], figures["layout"]
    print(f"build {build}:")
    print(f"{'index build':>22}: {float(indexed['searchMs']):8.0f} ms  (peer: Python word index {peer_build:.0f} ms)")
    print(f"{'links read':>22}: {float(indexed['linksMs']):8.0f} ms")
    page = [float(q["ms"]) for q in queries]
    print(f"{'query per keystroke':>22}: p50 {statistics.median(page):.1f} ms, p95 {percentile(page, 0.95):.1f} ms,"
          f" max {max(page):.1f} ms over {len(page)} keystrokes (budget 50 ms at p95)")
    if "searchMs" in queries[0]:
        own = [float(q["searchMs"]) for q in queries]
        print(f"{'of which the search':>22}: p50 {statistics.median(own):.1f} ms, p95 {percentile(own, 0.95):.1f} ms,"
              f" max {max(own):.1f} ms (the rest: drawing the rows)")
    print(f"{'peer':>22}: p50 {statistics.median(peer_scans):.1f} ms, p95 {percentile(peer_scans, 0.95):.1f} ms"
          " for Python scanning every text per keystroke")
    print(f"{'map model':>22}: {float(model['ms']):8.0f} ms ({model['nodes']} nodes, {model['edges']} edges, links resolved)")
    if layout is not None:
        print(f"{'map layout':>22}: {float(layout['ms']):8.0f} ms ({layout['nodes']} nodes, {layout['steps']} steps,"
              f" in the {layout['in']})")
    else:
        print(f"{'map layout':>22}: not settled within the cap of {layout_cap} s ({figures['waited']:.0f} s waited),"
              f" {figures['steps']} steps shown so far")
    stall = figures["stall"]
    print(f"{'page busy at most':>22}: {stall[0]:8.0f} ms at a stretch from the map's opening (model, drawing);"
          f" {stall[1]:.0f} ms once the layout was stepping")
    for batch in figures["batches"]:
        print(f"{'map batch':>22}: {batch['what']} ({batch['items']} items) {float(batch['ms']):.0f} ms from first to last slice,"
              f" {float(batch['endMs']):.0f} ms drawing them at its end")
    print(f"{'load':>22}: {figures['load']}")


def main(builds, count=10000, layout_cap=900):
    notes = generate(count)
    measured = [(build, measure(build, notes, layout_cap)) for build in builds]
    peer_build, peer_scans = python_peers(notes)
    megabytes = sum(len(t.encode()) for t in notes.values()) / 1e6
    print(f"vault: {count} notes, {megabytes:.1f} MB of text")
    for build, figures in measured:
        report(build, figures, peer_build, peer_scans, layout_cap)
    print(f"{'load':>22}: {open('/proc/loadavg').read().strip()} (after the peers)")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    builds = [arguments.pop(0)]
    while "--beside" in arguments:
        at = arguments.index("--beside")
        builds.append(arguments[at + 1])
        del arguments[at:at + 2]
    main(builds, int(arguments[0]) if arguments else 10000, float(arguments[1]) if len(arguments) > 1 else 900)
