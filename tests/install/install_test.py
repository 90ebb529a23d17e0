"""Installing like a desktop application: `cmake --install` into a fresh
prefix, the desktop entry and the metainfo checked by the desktop's own
validators, and the Debian package built by CPack, its files listed by
dpkg-deb and its dependencies found by dpkg-shlibdeps.

usage: install_test.py <build folder>"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

APP = "com.tarnwick.app"
FILES = [
    "bin/tarnwick",
    f"share/applications/{APP}.desktop",
    f"share/icons/hicolor/scalable/apps/{APP}.svg",
    f"share/icons/hicolor/256x256/apps/{APP}.png",
    f"share/metainfo/{APP}.metainfo.xml",
]


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def started_by_gio(entry, program, failures):
    """Starts the installed entry through GIO (`gio launch`) with a stand-in
    for the program that writes what it was started with."""
    with open(program, "w") as f:
        f.write('#!/bin/sh\nprintf \'%s\\n\' "$0" "$@" > "$0.ran"\n')
    os.chmod(program, 0o755)
    env = {"PATH": "/usr/bin:/bin", "HOME": os.path.dirname(entry)}
    launched = run("gio", "launch", entry, "/notes/a b.md", env=env)
    ran = program + ".ran"
    deadline = time.monotonic() + 20
    while not os.path.exists(ran) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.1)
    try:
        with open(ran) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        lines = None
    if not lines or lines[0] != program or len(lines) != 2 or lines[1] != "/notes/a b.md":
        failures.append(f"gio launch {entry}: {launched.stdout}{launched.stderr} ran with {lines}")


def check_prefix(build, root, failures, name, exec_line):
    # A prefix with a space: the entry's command must come out quoted; one
    # with a "%" too, which GIO must still find.
    prefix = os.path.join(root, name)
    installed = run("cmake", "--install", build, "--prefix", prefix)
    if installed.returncode != 0:
        failures.append(f"cmake --install failed: {installed.stderr}")
        return
    for name in FILES:
        if not os.path.isfile(os.path.join(prefix, name)):
            failures.append(f"{name} was not installed")
    program = os.path.join(prefix, "bin", "tarnwick")
    if not os.access(program, os.X_OK):
        failures.append("the installed program is not executable")
    entry = os.path.join(prefix, "share", "applications", f"{APP}.desktop")
    if os.path.isfile(entry):
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        if "Exec=" + exec_line(program) not in lines:
            failures.append(f"the entry's command: {[l for l in lines if l.startswith('Exec=')]}")
        validated = run("desktop-file-validate", entry)
        if validated.returncode != 0 or validated.stdout.strip() or validated.stderr.strip():
            failures.append(f"desktop-file-validate: {validated.stdout}{validated.stderr}")
        started_by_gio(entry, program, failures)
    metainfo = os.path.join(prefix, "share", "metainfo", f"{APP}.metainfo.xml")
    if os.path.isfile(metainfo):
        validated = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo)
        if validated.returncode != 0 or "Validation was successful." not in validated.stdout:
            failures.append(f"appstreamcli validate: {validated.stdout}{validated.stderr}")
    icon = os.path.join(prefix, "share", "icons", "hicolor", "256x256", "apps", f"{APP}.png")
    if os.path.isfile(icon) and png_size(icon) != (256, 256):
        failures.append(f"the 256 px icon is {png_size(icon)}")


def check_package(build, root, failures):
    out = os.path.join(root, "package")
    packed = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake"))
    debs = [name for name in os.listdir(out) if name.endswith(".deb")] if os.path.isdir(out) else []
    if packed.returncode != 0 or len(debs) != 1:
        failures.append(f"cpack -G DEB failed: {packed.stdout[-2000:]}{packed.stderr[-2000:]}")
        return
    deb = os.path.join(out, debs[0])
    listed = run("dpkg-deb", "-c", deb).stdout
    paths = {line.split()[-1].removeprefix("./") for line in listed.splitlines() if line.split()}
    for name in FILES:
        if "usr/" + name not in paths:
            failures.append(f"the package lacks /usr/{name}")
    fields = run("dpkg-deb", "-f", deb, "Package", "Version", "Depends").stdout
    for wanted in ["Package: tarnwick", "Version: 1.0.4", "libwebkit2gtk-4.1-0", "libgit2-1.5",
                   "libsqlite3-0", "libsecret-1-0"]:
        if wanted not in fields:
            failures.append(f"the package's control fields lack {wanted!r}: {fields}")
    unpacked = os.path.join(root, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked)
    entry = os.path.join(unpacked, "usr", "share", "applications", f"{APP}.desktop")
    try:
        with open(entry, encoding="utf-8") as f:
            if "Exec=/usr/bin/tarnwick %U" not in f.read().splitlines():
                failures.append("the packaged entry does not start /usr/bin/tarnwick")
    except FileNotFoundError:
        failures.append("the packaged entry is missing")


def main(build):
    root = tempfile.mkdtemp(prefix="tarnwick-install-")
    failures = []
    try:
        check_prefix(build, root, failures, "the prefix", lambda program: f'"{program}" %U')
        check_prefix(build, root, failures, "50% off",
                     lambda program: 'sh -c "exec \\\\"\\\\$0\\\\" \\\\"\\\\$@\\\\"" "'
                     + program.replace("%", "%%") + '" %U')
        check_package(build, root, failures)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("PASS installed into a prefix and packaged")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
