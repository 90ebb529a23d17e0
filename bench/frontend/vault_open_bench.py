"""Opening a generated vault of 10,000 notes in the real application, the
first time (every metadata file written) and the second (nothing written):
time as the page measures it (until the vault is shown, and until its
metadata is written back), the commands it sent, the bytes of the notes
and metadata files it read. Its peer in the same run: reading the same files
with Python, the floor any open has to pay.

usage: vault_open_bench.py <build folder>... [notes]

With several build folders (an earlier build beside the new one) each runs
in turn on a vault of its own, in the same run."""

import json
import os
import random
import re
import subprocess
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
from rig import Rig  # noqa: E402


def generate(rig, count):
    rng = random.Random(7)
    notes = {}
    for i in range(count):
        folder = f"topic-{i % 50:02d}/sub-{i % 7}"
        words = " ".join(rng.choice(["field", "note", "river", "stone", "light", "moss", "wren"]) for _ in range(80))
        notes[f"{folder}/note-{i:05d}.md"] = f"# Note {i}\n\n{words}\n"
    vault_id, folder = rig.add_vault("Bench Vault", notes)
    return vault_id, folder


def hidden_state(folder):
    out = {}
    for base, _, names in os.walk(os.path.join(folder, ".tarnwick")):
        for name in names:
            path = os.path.join(base, name)
            out[path] = os.stat(path).st_mtime_ns
    return out


def read_everything(folder):
    started = time.perf_counter()
    total = 0
    for base, dirs, names in os.walk(folder):
        dirs[:] = [d for d in dirs if not d.startswith(".") or d == ".tarnwick"]
        for name in names:
            with open(os.path.join(base, name), "rb") as f:
                total += len(f.read())
    return (time.perf_counter() - started) * 1000, total


def ended(rig):
    """Whether the application the driver started has ended."""
    return subprocess.run(["pgrep", "-P", str(rig.driver_process.pid)], capture_output=True).returncode != 0


def wait_or_end(rig, look, timeout):
    """Waits for `look` as the rig does, failing at once when the application
    has ended."""
    if not rig.wait_for(lambda: look() or ended(rig), timeout=timeout):
        return False
    if not look() and ended(rig):
        raise RuntimeError("the application ended:\n" + rig.driver_output()[-300:])
    return True


def loaded_line(rig, after, steps=None, timeout=600):
    """The notes, writes and milliseconds of the open after the first
    `after`; `steps` gets the time of each of its steps."""
    found = []

    def look():
        found[:] = re.findall(r"vault\.loaded notes=(\d+) writes=(\d+) ms=([\d.]+)(.*)", rig.trace())[after:]
        return bool(found)

    if not wait_or_end(rig, look, timeout):
        raise RuntimeError("the vault did not load:\n" + rig.trace()[-2000:])
    if steps is not None:
        steps.update(re.findall(r"(\w+)Ms=(\d+)", found[0][3]))
    return found[0][:3]


def written_ms(rig, after):
    """The milliseconds until the open after the first `after` had written
    its metadata back (the vault is shown before)."""
    found = []

    def look():
        found[:] = re.findall(r"vault\.written writes=\d+ ms=([\d.]+)", rig.trace())[after:]
        return bool(found)

    if not wait_or_end(rig, look, 600):
        raise RuntimeError("the open did not write its metadata:\n" + rig.trace()[-2000:])
    return float(found[0])


def commands_since(rig, mark):
    counts = {}
    for line in rig.driver_output()[mark:].splitlines():
        hit = re.search(r"command (\S+) from main", line)
        if hit:
            counts[hit.group(1)] = counts.get(hit.group(1), 0) + 1
    return counts


def bench(build, count):
    """Both opens with the build in `build`; prints its figures."""
    binary = os.path.join(build, "src", "shell", "tarnwick")
    rig = Rig(binary)
    vault_id, folder = generate(rig, count)
    load_before = os.getloadavg()[0]
    try:
        rig.start()
        rig.wait_for(lambda: "No vaults yet." in rig.text())
        runs = []
        for n in range(2):
            mark = len(rig.driver_output())
            if n == 0:
                os.makedirs(os.path.join(folder, ".tarnwick"), exist_ok=True)
                with open(os.path.join(folder, ".tarnwick", "vault.json"), "w") as f:
                    f.write(json.dumps({"createdAt": "2024-01-01T00:00:00.000Z", "displayName": "Bench Vault",
                                        "identityMode": "managedFrontMatter", "schemaVersion": 2,
                                        "vaultID": "11111111-2222-4333-8444-555555555555"}, indent=2) + "\n")
                rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id,
                                       "tarnwick.knownVaultIds": json.dumps([vault_id])})
            else:
                before = hidden_state(folder)
                rig.driver.execute_script("location.reload()")
            steps = {}
            notes, writes, ms = loaded_line(rig, n, steps)
            # A build that writes before it shows the vault says so in its steps.
            written = float(ms) if "write" in steps else written_ms(rig, n)
            time.sleep(1)
            runs.append((notes, writes, float(ms), written, commands_since(rig, mark), steps))
        unchanged = hidden_state(folder) == before
        peer_ms, total = read_everything(folder)
    finally:
        rig.stop()
        rig.remove()
    print(f"build {build}")
    for label, (notes, writes, ms, written, calls, steps) in zip(["first open", "second open"], runs):
        shown = ", ".join(f"{k} {v}" for k, v in sorted(calls.items()) if k.startswith(("fs_", "vault_")))
        print(f"{label:>12}: {ms:8.0f} ms until shown, {written:8.0f} ms until written back, {notes} notes, "
              f"{writes} metadata writes; {shown}")
        print(f"{'':>12}  steps (ms): " + ", ".join(f"{k} {v}" for k, v in steps.items()))
    print(f"{'bytes read':>12}: {total} (notes and metadata files)")
    print(f"{'peer':>12}: {peer_ms:8.0f} ms to read the same files with Python")
    print(f"{'second open':>12}: {'nothing' if unchanged else 'SOMETHING'} under .tarnwick rewritten")
    print(f"{'load':>12}: {load_before:.1f} before, {os.getloadavg()[0]:.1f} after (one-minute averages)", flush=True)


def main(arguments):
    builds = [a for a in arguments if not a.isdigit()]
    count = next((int(a) for a in arguments if a.isdigit()), 10000)
    for build in builds:
        try:
            bench(build, count)
        except RuntimeError as error:
            print(f"build {build}: {error}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
