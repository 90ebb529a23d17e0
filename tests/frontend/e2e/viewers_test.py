"""Saving a diagram, the audio and video viewers and the Reader without a
vault, in the real executable: "Save As…" on a Mermaid block writes its text
and "Save as PNG…" its drawing, each through the native save dialog; a WAV
and a WebM file made here open in their viewers with their metadata loaded,
their length and seeking as made, and the window never leaves the page; a
Markdown file handed over while no vault is chosen is shown in the Reader
window and never written (its bytes and modification time after the run are
those from before). Screenshots of the drawn diagram, both viewers and the
Reader window.

usage: viewers_test.py <tarnwick binary> <artifacts folder> [case names]"""

import ctypes
import math
import os
import struct
import subprocess
import sys
import wave

from rig import Rig, expect, run_cases
from reader_test import answer_chooser, shown_in_reader, vault_rig, windows
from workspace_test import MANIFEST, click, find, open_from_list

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

DIAGRAM = "graph TD\n  A[Harbour] --> B[Ferry]\n  B --> C[Island]"
DIAGRAM_NOTE = f"# Crossing\n\nThe route:\n\n```mermaid\n{DIAGRAM}\n```\n\nThe end.\n"
PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


# Fixtures made here ---------------------------------------------------------

def write_wav(path, seconds, rate=8000):
    """A mono 16-bit sine tone of `seconds`."""
    frames = int(seconds * rate)
    samples = b"".join(struct.pack("<h", int(12000 * math.sin(2 * math.pi * 440 * i / rate))) for i in range(frames))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples)


def gst_quoted(text):
    """A value in GStreamer's pipeline syntax, spaces and all."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_webm(path, frames, rate):
    """A VP8 WebM of `frames` test-card frames at `rate` a second, encoded by
    the GStreamer the web view plays media with (no command-line tool is
    installed, so its library is driven directly)."""
    gst = ctypes.CDLL("libgstreamer-1.0.so.0")
    gst.gst_init(None, None)
    gst.gst_parse_launch.restype = ctypes.c_void_p
    gst.gst_parse_launch.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    gst.gst_element_set_state.argtypes = [ctypes.c_void_p, ctypes.c_int]
    gst.gst_element_get_bus.restype = ctypes.c_void_p
    gst.gst_element_get_bus.argtypes = [ctypes.c_void_p]
    gst.gst_bus_timed_pop_filtered.restype = ctypes.c_void_p
    gst.gst_bus_timed_pop_filtered.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_int]
    gst.gst_object_unref.argtypes = [ctypes.c_void_p]
    gst.gst_mini_object_unref.argtypes = [ctypes.c_void_p]
    pipeline = gst.gst_parse_launch(
        (f"videotestsrc num-buffers={frames} ! video/x-raw,width=160,height=120,framerate={rate}/1"
         f" ! vp8enc deadline=1 ! webmmux ! filesink location={gst_quoted(path)}").encode(), None)
    if not pipeline:
        raise RuntimeError("the GStreamer pipeline could not be made")
    playing, null = 4, 1
    end_of_stream, error = 1 << 0, 1 << 1
    gst.gst_element_set_state(pipeline, playing)
    bus = gst.gst_element_get_bus(pipeline)
    message = gst.gst_bus_timed_pop_filtered(bus, 60 * 10**9, end_of_stream | error)
    # The message's type follows its mini-object header (type, refcount,
    # lockstate, flags, and four pointers).
    kind = ctypes.cast(message, ctypes.POINTER(ctypes.c_int))[16] if message else 0
    if message:
        gst.gst_mini_object_unref(message)
    gst.gst_element_set_state(pipeline, null)
    gst.gst_object_unref(bus)
    gst.gst_object_unref(pipeline)
    if kind != end_of_stream:
        raise RuntimeError(f"encoding the video ended with message type {kind}")


def png_size(data):
    """(width, height) from the header chunk of a PNG."""
    if data[:8] != PNG_MAGIC or data[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", data[16:24])


def identify(path):
    """ImageMagick's reading of a picture: width, height and mean of its
    pixels (0 black to 1 white), or None when it cannot read it."""
    result = subprocess.run(["identify", "-format", "%w %h %[fx:mean]", path], capture_output=True, text=True)
    if result.returncode != 0:
        return None
    width, height, mean = result.stdout.split()
    return int(width), int(height), float(mean)


def press_block_action(rig, action):
    """Points at the code block, which shows its buttons, and presses one."""
    block = find(rig, ".tw-code-view")[0]
    button = find(rig, f'.tw-code-actions [data-action="{action}"]')[0]
    ActionChains(rig.driver).move_to_element(block).pause(0.3).move_to_element(button).click().perform()


def drawn_box(path):
    """The width and height of what is drawn on a picture's white, as
    ImageMagick trims it."""
    result = subprocess.run(["convert", path, "-fuzz", "10%", "-trim", "-format", "%w %h", "info:"],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None
    width, height = result.stdout.split()
    return int(width), int(height)


def page_address(rig):
    return rig.driver.execute_script("return location.href")


# Cases ----------------------------------------------------------------------

def case_diagram_saved(binary, artifacts):
    rig, folder = vault_rig(binary, artifacts, {"Crossing.md": DIAGRAM_NOTE}, whole_screen=True)
    try:
        open_from_list(rig, "Crossing.md", double=True)
        rig.wait_for(lambda: find(rig, ".tw-rich-editor[data-ready='true']"))
        expect(rig.wait_for(lambda: find(rig, ".tw-code-preview svg"), timeout=60), f"the diagram was not drawn: {rig.text()!r}")
        saved = os.path.join(artifacts, "saved")
        os.makedirs(saved, exist_ok=True)

        # "Save As…": the block's text, as written in the note.
        text_target = os.path.join(saved, "crossing.mmd")
        before = windows(rig)
        press_block_action(rig, "save-code")
        if answer_chooser(rig, before, text_target, save=True):
            expect(rig.wait_for(lambda: os.path.exists(text_target), timeout=15), "Save As… wrote no file")
            if os.path.exists(text_target):
                with open(text_target, encoding="utf-8") as f:
                    written = f.read()
                expect(written == DIAGRAM, f"Save As… wrote {written!r}")
            expect(rig.wait_for(lambda: f"Saved to {text_target}." in rig.text(), timeout=10), "the saved path is not told")

        # "Save as PNG…": the drawing at twice its size on screen, on white.
        box, drawing = rig.driver.execute_script(
            "const svg = document.querySelector('.tw-code-preview svg');"
            "const r = svg.getBoundingClientRect(), d = svg.querySelector('g').getBoundingClientRect();"
            "return [[r.width, r.height], [d.width, d.height]]")
        picture_target = os.path.join(saved, "crossing.png")
        before = windows(rig)
        press_block_action(rig, "save-diagram")
        if answer_chooser(rig, before, picture_target, save=True):
            expect(rig.wait_for(lambda: os.path.exists(picture_target) and os.path.getsize(picture_target) > 0, timeout=15),
                   "Save as PNG… wrote no file")
            if os.path.exists(picture_target):
                with open(picture_target, "rb") as f:
                    data = f.read()
                expect(data[:8] == PNG_MAGIC, f"the picture starts {data[:8]!r}, not as a PNG")
                wanted = (max(1, round(box[0] * 2)), max(1, round(box[1] * 2)))
                expect(png_size(data) == wanted, f"the picture is {png_size(data)}, the drawing twice over is {wanted}")
                seen = identify(picture_target)
                expect(seen is not None and seen[:2] == wanted, f"ImageMagick reads the picture as {seen}")
                # White with the drawing's lines and labels on it, drawn at
                # twice its size on screen both ways (not stretched).
                expect(seen is not None and 0.5 < seen[2] < 0.995, f"the picture looks blank or dark: {seen}")
                drawn = drawn_box(picture_target)
                expect(drawn is not None and all(abs(got - 2 * shown) <= 0.06 * 2 * shown + 4 for got, shown in zip(drawn, drawing)),
                       f"the drawing in the picture is {drawn}, on screen {drawing} (twice that wanted)")
            expect(rig.wait_for(lambda: f"Saved to {picture_target}." in rig.text(), timeout=10), "the saved picture's path is not told")
        rig.page_screenshot("diagram-saved")
        expect(not os.path.exists(os.path.join(folder, "code.mmd")) and not os.path.exists(os.path.join(folder, "diagram.png")),
               "a suggested name was written into the vault")
    finally:
        rig.stop()
        rig.remove()


MEDIA = [
    # name, kind, length in seconds, made by
    ("Chime.wav", "audio", 1.5, lambda path: write_wav(path, 1.5)),
    ("Harbour.webm", "video", 2.0, lambda path: write_webm(path, frames=20, rate=10)),
]


def media_state(rig, kind):
    return rig.driver.execute_script(
        "const m = document.querySelector(`.tw-viewer[data-kind='${arguments[0]}'] ${arguments[0]}`);"
        "if (!m) return null;"
        "return {ready: m.readyState, duration: m.duration, error: m.error ? m.error.code : null, src: m.currentSrc,"
        " time: m.currentTime, seeking: m.seeking, width: m.videoWidth || 0, height: m.videoHeight || 0}", kind)


def case_media_viewers(binary, artifacts):
    rig, folder = vault_rig(binary, artifacts, {"Welcome.md": "# Welcome\n"})
    try:
        for name, _, _, make in MEDIA:
            make(os.path.join(folder, name))
        start = page_address(rig)
        rig.driver.execute_script("location.reload()")
        for name, kind, seconds, _ in MEDIA:
            rig.wait_for(lambda: find(rig, f'.tw-tree-file[data-path="{name}"]'), timeout=30)
            click(rig, f'.tw-tree-file[data-path="{name}"]')
            loaded = rig.wait_for(lambda: (media_state(rig, kind) or {}).get("ready", 0) >= 1, timeout=30)
            state = media_state(rig, kind) or {}
            if not expect(loaded, f"{name}: the {kind} element did not load its metadata: {state} {rig.text()!r}"):
                continue
            expect(state["error"] is None, f"{name}: the element reports error {state['error']}")
            expect(state["src"].split(":")[0] not in ("file", "http", "https", ""), f"{name}: played from {state['src']!r}")
            expect(abs(state["duration"] - seconds) < 0.15, f"{name}: {state['duration']} s long, made {seconds} s")
            if kind == "video":
                expect((state["width"], state["height"]) == (160, 120), f"{name}: the video is {state['width']}x{state['height']}")
            # Seeking asks the asset address for a range beyond the first bytes.
            rig.driver.execute_script(
                "const m = document.querySelector(`.tw-viewer[data-kind='${arguments[0]}'] ${arguments[0]}`);"
                "m.currentTime = arguments[1]", kind, seconds * 0.75)
            expect(rig.wait_for(lambda: (s := media_state(rig, kind)) is not None and not s["seeking"]
                                and abs(s["time"] - seconds * 0.75) < 0.2, timeout=20),
                   f"{name}: the seek did not land: {media_state(rig, kind)}")
            expect(find(rig, f".tw-viewer[data-path='{name}'][data-state='shown']"), f"{name}: the viewer shows no {kind}: {rig.text()!r}")
            rig.page_screenshot(f"{kind}-viewer")
            expect(page_address(rig) == start, f"{name}: the window went to {page_address(rig)!r}")
        expect(find(rig, ".tw-workspace"), "the workspace is gone")
    finally:
        rig.stop()
        rig.remove()


OUTSIDE_NOTE = "# Tide Table\n\nHigh water at *noon*.\n\n- neap\n- spring\n"


def stamp(path):
    with open(path, "rb") as f:
        return f.read(), os.stat(path).st_mtime_ns


def case_reader_without_vault(binary, artifacts):
    """Handed over at launch with no vault known, and with a vault known but
    none chosen: the Reader window shows the file, read only, and after
    typing, refreshing and closing the application the file and its folder
    are as they were."""
    for setup in ("no vault", "a vault not chosen"):
        outside = os.path.join(artifacts, "outside-" + setup.replace(" ", "-"))
        os.makedirs(outside, exist_ok=True)
        note = os.path.join(outside, "Tide Table.md")
        with open(note, "w", encoding="utf-8") as f:
            f.write(OUTSIDE_NOTE)
        os.utime(note, ns=(1_700_000_000_123_456_789, 1_700_000_000_123_456_789))
        before = stamp(note)
        listing = sorted(os.listdir(outside))
        rig = Rig(binary, artifacts, args=[note])
        if setup != "no vault":
            rig.add_vault("Field Notes", {".tarnwick/vault.json": MANIFEST, "Welcome.md": "# Welcome\n"})
        try:
            rig.start()
            shown = rig.wait_for(lambda: find(rig, ".tw-reader-window") and shown_in_reader(rig, "High water at noon."), timeout=40)
            if not expect(shown, f"{setup}: the Reader window does not show the file: {rig.text()!r}"):
                continue
            expect(not find(rig, ".tw-workspace"), f"{setup}: a vault was opened")
            expect(find(rig, ".tw-reader-document .ProseMirror[contenteditable='false']"), f"{setup}: the text can be edited")
            expect(find(rig, '.tw-reader-bar [data-action="import"][disabled]'), f"{setup}: import offered without a vault")
            # Keys into the document, a refresh on focus and on demand.
            document = find(rig, ".tw-reader-document .ProseMirror")[0]
            ActionChains(rig.driver).click(document).send_keys("overwritten", Keys.ENTER, Keys.BACKSPACE).perform()
            ActionChains(rig.driver).key_down(Keys.CONTROL).send_keys("s").key_up(Keys.CONTROL).perform()
            rig.driver.execute_script("window.dispatchEvent(new FocusEvent('focus'))")
            if find(rig, '.tw-reader-bar [data-action="refresh"]'):
                click(rig, '.tw-reader-bar [data-action="refresh"]')
            expect(shown_in_reader(rig, "High water at noon.") and not shown_in_reader(rig, "overwritten"),
                   f"{setup}: the shown text changed")
            if setup == "no vault":
                rig.page_screenshot("reader-window")
            # Back to the vaults and out: still nothing written.
            click(rig, '.tw-reader-window [data-action="vaults"]')
            expect(rig.wait_for(lambda: find(rig, ".tw-start"), timeout=15), f"{setup}: no start screen after the Reader")
        finally:
            rig.stop()
            rig.remove()
        expect(stamp(note) == before, f"{setup}: the file was written (bytes or modification time changed)")
        expect(sorted(os.listdir(outside)) == listing, f"{setup}: the folder now holds {sorted(os.listdir(outside))}")


CASES = {"diagram": case_diagram_saved, "media": case_media_viewers, "reader-alone": case_reader_without_vault}


if __name__ == "__main__":
    sys.exit(run_cases([CASES[name] for name in sys.argv[3:] or CASES], sys.argv[1], sys.argv[2]))
