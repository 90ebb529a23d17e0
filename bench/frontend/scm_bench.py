"""Source control in the real application on large repositories: a
refresh with 10,000 changes to the change list drawn, then scrolling it; the
history graph of a 5,000-commit repository, its first 200 commits drawn and
each further page of 200. Peers in the same run: `git status --porcelain`
and `git log --topo-order` of the same repositories with the git CLI.

usage: scm_bench.py <build folder> [changes] [commits]"""

import json
import os
import re
import subprocess
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
from rig import Rig  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Bench Vault",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"
IDENTITY = ["-c", "user.name=Bench", "-c", "user.email=bench@example.com"]

# From a click on the refresh button to the frame after the change list
# shows `arguments[0]` changes.
REFRESH = """
const done = arguments[arguments.length - 1];
const want = String(arguments[0]);
const started = performance.now();
document.querySelector('[data-action="refresh"]').click();
const poll = () => {
  const count = document.querySelector('.tw-scm-group[data-group="changes"] .tw-count');
  if (count && count.dataset.count === want && performance.now() - started > 5)
    requestAnimationFrame(() => done(performance.now() - started));
  else setTimeout(poll, 2);
};
poll();
"""

# Scrolls a list to its end in steps, measuring each step to its next frame.
SCROLL = """
const done = arguments[arguments.length - 1];
const list = document.querySelector(arguments[0]);
const times = [];
(async () => {
  for (let i = 0; i < 60; i++) {
    const started = performance.now();
    list.scrollTop += list.clientHeight;
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    times.push(performance.now() - started);
  }
  done(times);
})();
"""

# From showing the graph (or scrolling it to its end) to the frame with
# `arguments[0]` commits loaded.
GRAPH_ROWS = """
const done = arguments[arguments.length - 1];
const want = arguments[0];
const started = performance.now();
if (arguments[1]) { const l = document.querySelector('.tw-graph-list'); l.scrollTop = l.scrollHeight; }
else document.querySelector('[data-action="show-source-control"]').click();
const poll = () => {
  const inner = document.querySelector('.tw-graph-list .tw-virtual-inner');
  if (inner && parseInt(inner.style.height) >= want * 26) requestAnimationFrame(() => done(performance.now() - started));
  else setTimeout(poll, 2);
};
poll();
"""


def git(folder, *args, **kw):
    return subprocess.run(["git", "-C", folder, *args], capture_output=True, text=True, check=True, **kw).stdout


def timed(run, repeat=3):
    best = None
    for _ in range(repeat):
        started = time.monotonic()
        run()
        elapsed = (time.monotonic() - started) * 1000
        best = elapsed if best is None else min(best, elapsed)
    return best


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def changes_vault(rig, count):
    vault_id, folder = rig.add_vault("Changes", {".tarnwick/vault.json": MANIFEST})
    git(folder, "init", "-q", "-b", "main")
    with open(os.path.join(folder, ".gitignore"), "w") as f:
        f.write(".tarnwick/\n")
    half = count // 2
    for i in range(half):
        path = os.path.join(folder, f"topic-{i % 50:02d}", f"note-{i:05d}.md")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"# Note {i}\n\nfirst words\n")
    git(folder, "add", "-A")
    git(folder, *IDENTITY, "commit", "-q", "-m", "notes")
    for i in range(half):
        with open(os.path.join(folder, f"topic-{i % 50:02d}", f"note-{i:05d}.md"), "a") as f:
            f.write("more words\n")
    for i in range(count - half):
        path = os.path.join(folder, f"new-{i % 50:02d}", f"draft-{i:05d}.md")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("draft\n")
    return vault_id, folder


def history_vault(rig, commits):
    """A repository of `commits` commits on two lines of history merged every
    50 commits, made with git fast-import."""
    vault_id, folder = rig.add_vault("History", {".tarnwick/vault.json": MANIFEST})
    git(folder, "init", "-q", "-b", "main")
    stream = []
    mark = 0
    main_tip = side_tip = None
    for i in range(commits):
        mark += 1
        on_side = i % 5 == 4
        branch = "refs/heads/side" if on_side else "refs/heads/main"
        message = f"Commit {i}"
        stream += [f"commit {branch}", f"mark :{mark}", f"committer Bench <bench@example.com> {1_700_000_000 + i * 60} +0000",
                   f"data {len(message)}", message]
        parent = side_tip if on_side else main_tip
        if parent is None and on_side:
            parent = main_tip
        if parent is not None:
            stream.append(f"from :{parent}")
        if not on_side and i % 50 == 0 and side_tip is not None:
            stream.append(f"merge :{side_tip}")
        stream += [f"M 644 inline notes/n{i % 100}.md", f"data {len(message) + 1}", message, ""]
        if on_side:
            side_tip = mark
        else:
            main_tip = mark
    subprocess.run(["git", "-C", folder, "fast-import", "--quiet"], input="\n".join(stream) + "\n", text=True, check=True)
    git(folder, "checkout", "-q", "main")
    with open(os.path.join(folder, ".git", "info", "exclude"), "a") as f:
        f.write(".tarnwick/\n")
    return vault_id, folder


def show(rig, vault_id):
    rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id})
    rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-workspace"), timeout=120)


def main(build, changes=10000, commits=5000):
    binary = os.path.join(build, "src", "shell", "tarnwick")
    # Without the compositor: under Xvfb it gives the page about one frame a
    # second, and every figure here waits for a frame.
    rig = Rig(binary, whole_screen=True)
    changes_id, changes_folder = changes_vault(rig, changes)
    history_id, history_folder = history_vault(rig, commits)
    try:
        rig.start()
        rig.driver.set_script_timeout(600)
        status_ms = timed(lambda: git(changes_folder, "status", "--porcelain", "-uall"))
        print(f"{'git status':>16}: {status_ms:8.0f} ms, the git CLI, {changes} changes (best of 3)", flush=True)

        show(rig, changes_id)
        rig.driver.find_element("css selector", '[data-action="show-source-control"]').click()
        rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-scm-row"), timeout=300)
        refreshes = [rig.driver.execute_async_script(REFRESH, changes) for _ in range(3)]
        native = [float(m) for m in re.findall(r"scm\.refreshed entries=\d+ ms=([\d.]+)", rig.trace())]
        print(f"{'refresh':>16}: {min(refreshes):8.0f} ms click to the list of {changes} drawn (best of 3); "
              f"the two Git calls {min(native[-3:]):.0f} ms", flush=True)
        scroll = rig.driver.execute_async_script(SCROLL, ".tw-scm-list")
        print(f"{'scroll changes':>16}: median {percentile(scroll, 0.5):5.1f} ms, p95 {percentile(scroll, 0.95):5.1f} ms a screenful to its frame", flush=True)

        log_ms = timed(lambda: git(history_folder, "log", "--topo-order", "--all", "-n", "200", "--format=%H %P %an %ae %at %s"))
        print(f"{'git log':>16}: {log_ms:8.0f} ms, the git CLI, the first 200 of {commits} (best of 3)", flush=True)
        show(rig, history_id)
        first = rig.driver.execute_async_script(GRAPH_ROWS, 200, False)
        print(f"{'graph first 200':>16}: {first:8.0f} ms source control shown to 200 commits drawn", flush=True)
        pages = []
        for page in range(2, 6):
            pages.append(rig.driver.execute_async_script(GRAPH_ROWS, page * 200, True))
        history = re.findall(r"scm\.history skip=(\d+) commits=(\d+) readMs=([\d.]+) lanesMs=([\d.]+)", rig.trace())
        print(f"{'graph paging':>16}: " + ", ".join(f"{ms:.0f}" for ms in pages) + " ms per page of 200 scrolled in "
              f"(native reads {', '.join(h[2].split('.')[0] for h in history[-4:])} ms; lanes {', '.join(h[3] for h in history[-4:])} ms)", flush=True)
        scroll = rig.driver.execute_async_script(SCROLL, ".tw-graph-list")
        print(f"{'scroll graph':>16}: median {percentile(scroll, 0.5):5.1f} ms, p95 {percentile(scroll, 0.95):5.1f} ms a screenful to its frame", flush=True)
    finally:
        rig.stop()
        rig.remove()


if __name__ == "__main__":
    main(sys.argv[1], *(int(a) for a in sys.argv[2:4]))
