"""The real executable driven through WebKitWebDriver: the window's start
(host mark, splash, vault lookup, start screen), the diagnostic reports and
the trace batching, and a close of "main" with no vault.

usage: start_test.py <tarnwick binary> [artifacts folder]"""

import os
import re
import shutil
import sys
import time

from rig import Rig, expect, run_cases

MANIFEST = ('{\n  "createdAt": "2024-01-01T00:00:00.000Z",\n  "displayName": "Field Notes",\n'
            '  "identityMode": "managedFrontMatter",\n  "schemaVersion": 2,\n'
            '  "vaultID": "11111111-2222-4333-8444-555555555555"\n}\n')


def app_pid(rig):
    """The application's process: the child of the driver."""
    parent = str(rig.driver_process.pid)
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if fields[1] == parent:
                return int(entry)
    return None


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def debug_log_times(output):
    """Seconds of each "debug_log" call in the application's debug output."""
    times = []
    for line in output.splitlines():
        found = re.search(r"(\d\d):(\d\d):(\d\d\.\d+): command debug_log from main", line)
        if found:
            h, m, s = found.groups()
            times.append(int(h) * 3600 + int(m) * 60 + float(s))
    return times


def case_empty_start_and_close(binary, artifacts):
    rig = Rig(binary, artifacts, whole_screen=True)
    try:
        driver = rig.start()
        expect(len(driver.window_handles) == 1, f"one browsing context, got {driver.window_handles}")
        expect(driver.current_url == "tarnwick://localhost/index.html", f"url {driver.current_url}")
        expect(rig.wait_for(lambda: "No vaults yet." in rig.text()), "no start screen: " + rig.text())
        host = driver.execute_script("return document.documentElement.dataset.host")
        expect(host == "desktop", f"host mark {host!r}")
        lang = driver.execute_script("return document.documentElement.lang")
        expect(lang == "en-US", f"document language {lang!r}")
        expect(rig.wait_for(lambda: "Tarnwick 1.0.4" in rig.text()), "no version: " + rig.text())
        rig.screen_screenshot("start-empty-screen")

        pid = app_pid(rig)
        expect(pid is not None, "no application process under the driver")
        started = time.monotonic()
        driver.close()
        ended = rig.wait_for(lambda: not alive(pid), timeout=10)
        took = time.monotonic() - started
        expect(ended, "closing main with no vault left the application running")
        expect(took < 2.0, f"closing main with no vault took {took:.1f} s (the guard's wait?)")
        rig.driver = None  # its session went with the application
    finally:
        rig.stop()
        output = rig.driver_output()
        expect("Refused to" not in output, "a policy refusal was logged:\n" + output)
        rig.remove()


def case_vault_lookup_and_diagnostics(binary, artifacts):
    rig = Rig(binary, artifacts)
    live_id, live = rig.add_vault("Field Notes", {"Welcome.md": "# Welcome\n", ".tarnwick/vault.json": MANIFEST})
    gone_id, gone = rig.add_vault("Old Drafts")
    shutil.rmtree(gone)
    try:
        driver = rig.start()
        expect(rig.wait_for(lambda: "No vaults yet." in rig.text()), "no first start screen")
        rig.set_local_storage({
            "tarnwick.lastVaultId": gone_id,
            "tarnwick.knownVaultIds": f'["{gone_id}", "{live_id}", "{gone_id}"]',
            "twTrace": "1",
        })
        expect(rig.wait_for(lambda: "Field Notes" in rig.text()), "the live vault is not listed: " + rig.text())
        rig.page_screenshot("start-known-vaults")
        expect("Old Drafts" not in rig.text(), "the deleted vault is listed")
        names = driver.execute_script(
            "return [...document.querySelectorAll('.tw-vault-name')].map(e => e.textContent)")
        expect(names == ["Field Notes"], f"known vaults {names}")

        expect(rig.wait_for(lambda: "vault.resolve id=" + live_id in rig.trace()), "no trace of the lookups")
        lookups = re.findall(r"vault\.resolve id=(\S+) found=(\w+)", rig.trace())
        expect(lookups == [(gone_id, "false"), (live_id, "true")],
               f"lookups {lookups}: the remembered vault first, each id once")
        expect(re.search(r"start\.candidate found=false", rig.trace()), "no candidate record")
        expect(re.search(r"splash\.shown[\s\S]*start\.candidate found=false", rig.trace()),
               "the splash was not traced before the lookup ended:\n" + rig.trace())

        # Opening the listed vault remembers it first and last.
        driver.find_element("css selector", ".tw-vault-open").click()
        expect(rig.wait_for(lambda: driver.execute_script(
            "return document.querySelector('.tw-vault') !== null")), "the vault did not open")
        remembered = driver.execute_script(
            "return [localStorage.getItem('tarnwick.lastVaultId'),"
            " localStorage.getItem('tarnwick.knownVaultIds')]")
        expect(remembered == [live_id, f'["{live_id}","{gone_id}"]'], f"remembered {remembered}")
        rig.page_screenshot("vault-open")

        # A vault window is a handle of its own, and starts on its query.
        main_handle = driver.current_window_handle
        driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__TARNWICK__.invoke('window_open_vault', { vault: arguments[0] }).then(done, done);",
            live_id)
        expect(rig.wait_for(lambda: len(driver.window_handles) == 2), "no handle for the vault window")
        other = [h for h in driver.window_handles if h != main_handle]
        if other:
            driver.switch_to.window(other[0])
            expect(f"vault={live_id}" in driver.current_url, f"vault window at {driver.current_url}")
            expect(rig.wait_for(lambda: "Field Notes" in rig.text()), "the vault window shows no vault")
            driver.switch_to.window(main_handle)

        # Reports of the page's own failures.
        driver.execute_script(
            "setTimeout(() => { throw new Error('e2e uncaught'); }, 0);"
            "setTimeout(() => { Promise.reject(new Error('e2e rejected')); }, 0);")
        expect(rig.wait_for(lambda: "REJECTED Error: e2e rejected" in rig.trace(), timeout=10),
               "the rejection did not reach trace.log:\n" + rig.trace())
        expect(re.search(r"^ERROR .*e2e uncaught at ", rig.trace(), re.M),
               "the uncaught error did not reach trace.log:\n" + rig.trace())
        # The scroll-anchoring record comes 6 s after the start.
        expect(rig.wait_for(lambda: "scroll.anchoring supported=" in rig.trace(), timeout=15),
               "no scroll-anchoring record")
        expect(re.search(r"profile fn=App calls=\d+", rig.trace()), "no profile line:\n" + rig.trace())
        expect("POLICY " not in rig.trace(), "a policy refusal was reported:\n" + rig.trace())
    finally:
        rig.stop()
        output = rig.driver_output()
        rig.remove()
    times = debug_log_times(output)
    gaps = [later - earlier for earlier, later in zip(times, times[1:])]
    # Error reports go out at once; everything else is a trace batch. The two
    # reports above are the only calls allowed closer than a batch apart.
    close_calls = [gap for gap in gaps if gap < 0.2]
    expect(len(times) >= 3, f"too few debug_log calls to judge the batching: {times}")
    expect(len(close_calls) <= 2, f"debug_log calls closer than 250 ms: {gaps}")
    expect("Refused to" not in output, "a policy refusal was logged")


if __name__ == "__main__":
    sys.exit(run_cases((case_empty_start_and_close, case_vault_lookup_and_diagnostics),
                       sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "frontend-e2e-artifacts"))
