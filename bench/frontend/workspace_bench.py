"""The workspace on a generated vault of 10,000 notes in the real
application: process start to a usable workspace (the note list filled and a
note open in the editor), a rescan after one outside change, and typing
latency in a 5,000-line note (key press to the next frame, median and 95th
percentile). Peers in the same run: reading the vault's files with Python
(the floor of any open), the same typing in a 50-line note, and with
--before, another build of the program (the one before a change) measured
the same way first. Each figure is printed with the machine's load.

usage: workspace_bench.py <build folder> [notes] [--before <program>]"""

import json
import os
import re
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
sys.path.insert(0, here)
from rig import Rig  # noqa: E402
from vault_open_bench import generate, loaded_line, read_everything  # noqa: E402

MANIFEST = json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Bench Vault",
                       "identityMode": "managedFrontMatter", "schemaVersion": 2,
                       "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n"

# Each key typed as the page hears a key press (its keydown, which the
# window's command keys read, then the input), measured from the press to the
# start of the frame after it has been handled (keys sent through the driver
# arrive in bursts, which would measure their queue instead), and split: the
# part the page's script ran at once (the keydown and the input handled, the
# document changed), and the rest (laying out, drawing, waiting for the
# frame). Also counted: the typed characters the editor put in itself (their
# input event's default prevented). The rich editor's benchmark uses it too.
TYPE_AND_SPLIT = """
const done = arguments[arguments.length - 1];
const total = [], script = [];
let taken = 0;
const count = (e) => { if (e.inputType === 'insertText' && e.defaultPrevented) taken += 1; };
window.addEventListener('beforeinput', count);
(async () => {
  for (let i = 0; i < arguments[0]; i++) {
    const key = i % 12 === 11 ? ' ' : 'x';
    const pressed = performance.now();
    const target = document.activeElement || document.body;
    target.dispatchEvent(new KeyboardEvent('keydown', {key, code: key === ' ' ? 'Space' : 'KeyX', bubbles: true, cancelable: true}));
    document.execCommand('insertText', false, key);
    script.push(performance.now() - pressed);
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    total.push(performance.now() - pressed);
  }
  window.removeEventListener('beforeinput', count);
  done({total, script, taken});
})();
"""


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def usable(rig):
    return rig.driver.execute_script(
        "return document.querySelectorAll('.tw-note-item').length > 0 &&"
        " !!document.querySelector('.tw-note-editor[data-ready=\"true\"]')")


def open_note(rig, path):
    rig.driver.execute_script(
        "const folder = arguments[0].includes('/') ? arguments[0].slice(0, arguments[0].lastIndexOf('/')) : '';"
        "const row = document.querySelector(`.tw-tree-folder[data-folder='${folder}'] > .tw-tree-folder-row`);"
        "if (row) row.click();", path)
    rig.wait_for(lambda: rig.driver.find_elements("css selector", f'.tw-note-item[data-path="{path}"]'), timeout=60)
    rig.driver.find_element("css selector", f'.tw-note-item[data-path="{path}"]').click()
    rig.wait_for(lambda: rig.driver.execute_script(
        "const e = document.querySelector(`.tw-note-editor[data-path='${arguments[0]}']`);"
        "return !!e && e.dataset.ready === 'true'", path), timeout=60)


def typing(rig, path, keys=200, per_call=25):
    open_note(rig, path)
    rig.driver.find_element("css selector", f'.tw-note-editor[data-path="{path}"] .cm-content').click()
    rig.driver.set_script_timeout(600)
    # A few keys per script: a slow page must not outlast the driver
    # connection's own timeout.
    values = []
    while len(values) < keys:
        values += rig.driver.execute_async_script(TYPE_AND_SPLIT, min(per_call, keys - len(values)))["total"]
    return percentile(values, 0.5), percentile(values, 0.95), len(values)


# Where the start went, from the page's trace of its last start: the page's
# first script after the process was started, then the page's own marks.
START_MARKS = ("vault.opened", "menu.install", "vault.loaded")


def start_steps(trace, started_epoch):
    starts = list(re.finditer(r"^([\d.]+) window\.start epoch=(\d+)", trace, re.M))
    if not starts:
        return "no window.start in the trace"
    last = starts[-1]
    page_zero = int(last.group(2)) / 1000 - float(last.group(1)) / 1000
    parts = [f"page script {(int(last.group(2)) / 1000 - started_epoch) * 1000:.0f} ms"]
    for name in START_MARKS:
        hit = re.search(r"^([\d.]+) " + re.escape(name) + r"\b", trace[last.start():], re.M)
        if hit:
            parts.append(f"{name} {(page_zero + float(hit.group(1)) / 1000 - started_epoch) * 1000:.0f} ms")
    return "; ".join(parts) + " (from process start)"


# The program and its driver ended; the rig's display stays for the next start.
def end_session(rig):
    try:
        rig.driver.quit()
    except Exception:  # the window may already be gone with the application
        pass
    rig.driver_process.terminate()
    rig.driver_process.wait()
    rig.driver_log.close()


# The driver starts the program as its child: gone when the driver has none.
def program_gone(rig):
    children = os.path.join("/proc", str(rig.driver_process.pid), "task", str(rig.driver_process.pid), "children")
    with open(children) as f:
        return f.read().strip() == ""


# The first open of a large vault; a program that ends during it (the native
# side has been seen to die under load while that open runs) is started again
# on the same vault, at most three times, and said so.
def first_open(rig, vault_id, attempts=3):
    for attempt in range(1, attempts + 1):
        rig.start()
        # typing is measured in the Markdown source editor
        rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id,
                               "tarnwick.settings": json.dumps({"editorStyle": "markdown"})})
        if rig.wait_for(lambda: "vault.loaded" in rig.trace() or program_gone(rig), timeout=600) and not program_gone(rig):
            return
        last = [line for line in rig.driver_output().splitlines() if "command " not in line][-3:]
        print(f"{'':>14}  the program ended during the first open (attempt {attempt}): {' | '.join(last)[:300]}", flush=True)
        end_session(rig)
    raise RuntimeError("the program ended during every first open")


def load():
    return "load %.1f" % os.getloadavg()[0]


def measure(binary, label, count):
    print(f"--- {label}: {binary} ({load()})", flush=True)
    # Without the compositor: under Xvfb it gives the page about one frame a
    # second, and what waits for a frame would measure that.
    rig = Rig(binary, whole_screen=True)
    vault_id, folder = generate(rig, count)
    with open(os.path.join(folder, "long.md"), "w") as f:
        f.write("".join(f"Line {i}: the river runs past the stone and the moss.\n" for i in range(5000)))
    with open(os.path.join(folder, "short.md"), "w") as f:
        f.write("".join(f"Line {i}\n" for i in range(50)))
    os.makedirs(os.path.join(folder, ".tarnwick"), exist_ok=True)
    with open(os.path.join(folder, ".tarnwick", "vault.json"), "w") as f:
        f.write(MANIFEST)
    try:
        # The first open writes every note's metadata; the start measured is a later one.
        first_open(rig, vault_id)
        end_session(rig)

        started = time.monotonic()
        started_epoch = time.time()
        rig.start()
        if not rig.wait_for(lambda: rig.driver.find_elements("css selector", ".tw-note-item"), timeout=600):
            raise RuntimeError("the list was not filled: " + rig.text()[:500])
        listed = time.monotonic() - started
        open_note(rig, "long.md")
        start_ms = (time.monotonic() - started) * 1000
        print(f"{'start':>14}: {start_ms:8.0f} ms process start to the list filled ({listed * 1000:.0f} ms) and a note open (budget 2500 ms; {load()})", flush=True)
        print(f"{'':>14}  {start_steps(rig.trace(), started_epoch)}", flush=True)

        marks = len(re.findall(r"vault\.loaded", rig.trace()))
        changed = time.monotonic()
        with open(os.path.join(folder, "topic-00/sub-0/note-00000.md"), "a") as f:
            f.write("an outside line\n")
        notes, writes, open_ms = loaded_line(rig, marks)
        rescan_ms = (time.monotonic() - changed) * 1000
        print(f"{'rescan':>14}: {rescan_ms:8.0f} ms outside write to the rescan's end; the open itself {float(open_ms):.0f} ms, {writes} writes ({load()})", flush=True)

        long_median, long_p95, long_n = typing(rig, "long.md")
        print(f"{'typing 5000':>14}: median {long_median:5.1f} ms, p95 {long_p95:5.1f} ms over {long_n} keys (budget p95 16 ms; {load()})", flush=True)
        short_median, short_p95, short_n = typing(rig, "short.md")
        print(f"{'typing 50':>14}: median {short_median:5.1f} ms, p95 {short_p95:5.1f} ms over {short_n} keys (peer; {load()})", flush=True)
        peer_ms, total = read_everything(folder)
        print(f"{'peer':>14}: {peer_ms:8.0f} ms to read the vault's {total} bytes with Python")
    finally:
        rig.stop()
        rig.remove()


def main(argv):
    args = list(argv)
    before = None
    if "--before" in args:
        at = args.index("--before")
        before = args[at + 1]
        del args[at:at + 2]
    count = int(args[1]) if len(args) > 1 else 10000
    if before is not None:
        measure(before, "before", count)
    measure(os.path.join(args[0], "src", "shell", "tarnwick"), "this build", count)


if __name__ == "__main__":
    main(sys.argv[1:])
