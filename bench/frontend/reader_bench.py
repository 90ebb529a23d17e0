"""Publishing and the PDF viewer in the real application: building a site of
1,000 notes (the page's own time, traced) and writing it through
`fs_write_site` (from the folder chooser's close to the dialog's report),
beside Python writing the same files; and opening a 200-page PDF to its
first page drawn (click to canvas, and the viewer's own time from its fetch).

usage: reader_bench.py <build folder>"""

import os
import re
import shutil
import sys
import time

here = os.path.dirname(__file__)
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "frontend", "e2e"))
from rig import Rig  # noqa: E402
from pdf_file import pdf_bytes  # noqa: E402
from reader_test import answer_chooser, windows  # noqa: E402
from workspace_test import MANIFEST, click, find  # noqa: E402


def note(n):
    return (f"# Note {n}\n\nA paragraph about *topic {n}* with a [[Note {(n + 1) % 1000}]] link and `code`.\n\n"
            f"- first point\n- second point with **weight**\n\n| a | b |\n| --- | --- |\n| {n} | {n * 2} |\n\n"
            "```python\nprint('hello')\n```\n")


def traced(rig, name, key):
    return [float(v) for v in re.findall(rf"{re.escape(name)}.* {key}=([\d.]+)", rig.trace())]


def site_bench(build):
    rig = Rig(os.path.join(build, "src", "shell", "tarnwick"), whole_screen=True)
    notes = {f"Notes/Note {n}.md": note(n) for n in range(1000)}
    vault_id, folder = rig.add_vault("Bench Vault", {".tarnwick/vault.json": MANIFEST, **notes})
    out = os.path.join(rig.root, "site")
    os.makedirs(out)
    try:
        rig.start()
        rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id})
        rig.wait_for(lambda: find(rig, ".tw-workspace"), timeout=120)
        click(rig, '[data-action="publish"]')
        rig.wait_for(lambda: len(find(rig, ".tw-publish-note")) == 1000, timeout=60)
        before = windows(rig)
        click(rig, '[data-action="choose-folder"]')
        closed = answer_chooser(rig, before, out)
        answered = time.monotonic()
        rig.wait_for(lambda: find(rig, ".tw-publish-done"), timeout=300)
        written_ms = (time.monotonic() - answered) * 1000
        time.sleep(0.5)
        files = sum(len(fs) for _, _, fs in os.walk(out))
        size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(out) for f in fs)
        build_ms = traced(rig, "publish.build", "ms")
        print(f"{'site':>10}: 1,000 notes -> {files} files, {size:,} bytes (chooser answered: {closed})")
        print(f"{'build':>10}: {build_ms[-1] if build_ms else float('nan'):7.1f} ms in the page")
        print(f"{'write':>10}: {written_ms:7.0f} ms from the chooser's close to the report (fs_write_site)")
        # peer: Python writing the same files into a fresh folder
        copy = os.path.join(rig.root, "copy")
        started = time.monotonic()
        for d, _, fs in os.walk(out):
            for f in fs:
                target = os.path.join(copy, os.path.relpath(os.path.join(d, f), out))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(os.path.join(d, f), "rb") as src, open(target, "wb") as dst:
                    dst.write(src.read())
        print(f"{'peer':>10}: {(time.monotonic() - started) * 1000:7.0f} ms for Python to read and write the same files")
    finally:
        rig.stop()
        rig.remove()


def pdf_bench(build):
    rig = Rig(os.path.join(build, "src", "shell", "tarnwick"))
    vault_id, folder = rig.add_vault("Bench Vault", {".tarnwick/vault.json": MANIFEST, "Welcome.md": "# Welcome\n"})
    data = pdf_bytes(200)
    with open(os.path.join(folder, "Manual.pdf"), "wb") as f:
        f.write(data)
    try:
        rig.start()
        rig.set_local_storage({"twTrace": "1", "tarnwick.lastVaultId": vault_id})
        rig.wait_for(lambda: find(rig, '.tw-tree-file[data-path="Manual.pdf"]'), timeout=120)
        for round_ in range(3):
            started = time.monotonic()
            rig.driver.execute_script("setTimeout(() => document.querySelector('.tw-tree-file[data-path=\"Manual.pdf\"]').click(), 0)")
            rig.wait_for(lambda: find(rig, '.tw-pdf-page[data-page="1"][data-drawn="true"] canvas'), timeout=120)
            shown = (time.monotonic() - started) * 1000
            own = rig.driver.execute_script("return document.querySelector('.tw-pdf').dataset.firstPageMs")
            print(f"{'pdf':>10}: 200 pages, {len(data):,} bytes: first page drawn {shown:6.0f} ms after the click "
                  f"(viewer {own} ms from its fetch){' (pdf.js chunk loading)' if round_ == 0 else ''}")
            click(rig, ".tw-tab-close")
            rig.wait_for(lambda: not find(rig, ".tw-pdf"), timeout=20)
    finally:
        rig.stop()
        rig.remove()


if __name__ == "__main__":
    site_bench(sys.argv[1])
    pdf_bench(sys.argv[1])
