// The rich editor in its pane, drawn by React in jsdom over a workspace on an
// in-memory vault: typing reaches the note and its disk, the tab's mark and
// the save state follow the note, a text from elsewhere (the disk, another
// pane on the same note) is shown, and a run of typed characters draws no
// component again (each drawing, while the editor has the focus, walks the
// whole note).
import { Profiler, act, createElement } from "@packages/react";
import { type Root, createRoot } from "@packages/react-dom/client";
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { loadRichEditor } from "@src/editor/rich/RichNoteEditor";
import { openVaultSession } from "@src/vault/session";
import { EditorGroups } from "@src/workspace/EditorGroups";
import { Workspace } from "@src/workspace/workspace";

const MANIFEST = JSON.stringify({ displayName: "Notes", vaultID: "v", schemaVersion: 2 });
const NOTE = "# Plan\n\nFirst words.\n\n- an item\n";

// jsdom lays nothing out: a range measures as an empty box where the editor
// scrolls the cursor into view.
const measures = ["getClientRects", "getBoundingClientRect"] as const;
const unmeasured = measures.map((name) => Range.prototype[name]);
beforeAll(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect();
});
afterAll(() => {
  measures.forEach((name, i) => Object.assign(Range.prototype, { [name]: unmeasured[i] }));
});
beforeEach(() => localStorage.clear());

interface Pane {
  readonly fs: MemoryFs;
  readonly workspace: Workspace;
  // Commits React made of the document area so far.
  commits(): number;
  // The text of each group's editor.
  shown(): string[];
  close(): void;
}

async function paneOver(text: string, groups = 1): Promise<Pane> {
  new MockBridge();
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "Plan.md": text });
  const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
  await session.firstOpen;
  const workspace = new Workspace(session);
  // The cursor at the end of the note's first paragraph.
  workspace.rememberPlace("Plan.md", text.indexOf("First words.") + "First words.".length);
  workspace.openNote("Plan.md", { permanent: true });
  for (let i = 1; i < groups; i++) workspace.splitEditor();
  const host = document.createElement("div");
  document.body.append(host);
  let commits = 0;
  const root: Root = createRoot(host);
  const draw = () =>
    root.render(
      createElement(
        Profiler,
        { id: "groups", onRender: () => void (commits += 1) },
        createElement(EditorGroups, { workspace, layout: workspace.layout.get(), width: "normal", style: "normal" }),
      ),
    );
  // The editor's chunk loaded, its editors made and drawn as ready.
  await act(async () => {
    draw();
    await loadRichEditor();
  });
  expect(host.querySelectorAll(".tw-rich-editor[data-ready='true'] .ProseMirror")).toHaveLength(groups);
  return {
    fs,
    workspace,
    commits: () => commits,
    shown: () => [...host.querySelectorAll(".ProseMirror")].map((editor) => editor.textContent ?? ""),
    close: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

// Characters typed at the end of the first paragraph of the first group's
// editor, each as the page's engine announces it, where it shows the cursor.
function typeAfter(paragraphText: string, text: string): void {
  for (const data of text) {
    const paragraph = [...document.querySelectorAll(".tw-group[data-group='0'] .ProseMirror p")].find((p) =>
      p.textContent?.startsWith(paragraphText),
    ) as HTMLElement;
    const words = paragraph.lastChild as Text;
    document.getSelection()?.collapse(words, words.length);
    const event = new InputEvent("beforeinput", { inputType: "insertText", data, bubbles: true, cancelable: true });
    act(() => void paragraph.dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
  }
}

const mark = () => document.querySelector(".tw-tab-unsaved") !== null;
const saveState = () => document.querySelector(".tw-save-state")?.getAttribute("data-state");

describe("the rich editor's pane", () => {
  it("types into the note, and after the first character draws nothing more while the typing goes on", async () => {
    const pane = await paneOver(NOTE);
    try {
      expect([mark(), saveState()]).toEqual([false, "saved"]);
      typeAfter("First words", "!");
      expect([mark(), saveState()]).toEqual([true, "unsaved"]);
      const drawn = pane.commits();
      typeAfter("First words", " And more.");
      expect(pane.commits()).toBe(drawn);
      expect(pane.workspace.session.documents.get("Plan.md")?.content.toString()).toBe(NOTE.replace("words.", "words.! And more."));
      await act(() => pane.workspace.save());
      expect(pane.fs.text("Plan.md")).toBe(NOTE.replace("words.", "words.! And more."));
      expect([mark(), saveState()]).toEqual([false, "savedByHand"]);
    } finally {
      pane.close();
    }
  }, 30_000);

  // What another program did to the note's file (after some typing, or
  // none), and what the pane shows then.
  const ELSEWHERE: readonly {
    name: string;
    typed: string;
    disk: string | null;
    shown: string;
    deleted: boolean;
    state: string;
    copied?: string;
  }[] = [
    { name: "changed on disk", typed: "", disk: NOTE.replace("First words.", "Other words."), shown: "PlanOther words.an item", deleted: false, state: "saved" },
    {
      name: "changed on disk while edited (the edits go to a copy)",
      typed: "!",
      disk: NOTE.replace("First words.", "Other words."),
      shown: "PlanOther words.an item",
      deleted: false,
      state: "saved",
      copied: NOTE.replace("words.", "words.!"),
    },
    { name: "deleted while edited (the edits stay)", typed: "!", disk: null, shown: "PlanFirst words.!an item", deleted: true, state: "unsaved" },
  ];

  it.each(ELSEWHERE)("shows the note $name", async ({ typed, disk, shown, deleted, state, copied }) => {
    const pane = await paneOver(NOTE);
    try {
      typeAfter("First words", typed);
      if (disk === null) pane.fs.files.delete("Plan.md");
      else pane.fs.put("Plan.md", disk);
      await act(() => pane.workspace.session.refresh());
      expect(pane.shown()).toEqual([shown]);
      expect(saveState()).toBe(state);
      expect(document.querySelector(".tw-rich-editor")?.getAttribute("data-status") === "deleted").toBe(deleted);
      expect(document.querySelector(".tw-editor-deleted") !== null).toBe(deleted);
      const copies = pane.fs.paths().filter((p) => p.endsWith(".md") && p !== "Plan.md");
      expect(copies.map((p) => pane.fs.text(p))).toEqual(copied === undefined ? [] : [copied]);
    } finally {
      pane.close();
    }
  }, 30_000);

  it("shows what is typed in one pane in the other pane on the same note", async () => {
    const pane = await paneOver(NOTE, 2);
    try {
      typeAfter("First words", " Both");
      expect(pane.shown()).toEqual(["PlanFirst words. Bothan item", "PlanFirst words. Bothan item"]);
    } finally {
      pane.close();
    }
  }, 30_000);
});
