import * as layouts from "@src/workspace/layout";
import type { Layout } from "@src/workspace/layout";

const preview = { permanent: false, previewTabs: true };
const proper = { permanent: true, previewTabs: true };
const tabsOf = (layout: Layout, group = 0) => layout.groups[group].tabs.map((t) => `${t.path}${t.preview ? "*" : ""}`);

describe("preview tabs", () => {
  it("a single click reuses the one preview tab; a double click or an edit keeps it", () => {
    let l = layouts.openNote(layouts.emptyLayout, "a.md", preview);
    l = layouts.openNote(l, "b.md", preview);
    expect(tabsOf(l)).toEqual(["b.md*"]);
    l = layouts.openNote(l, "b.md", proper);
    l = layouts.openNote(l, "c.md", preview);
    expect(tabsOf(l)).toEqual(["b.md", "c.md*"]);
    l = layouts.makePermanent(l, "c.md");
    l = layouts.openNote(l, "d.md", preview);
    expect(tabsOf(l)).toEqual(["b.md", "c.md", "d.md*"]);
    expect(layouts.activeTab(l)?.path).toBe("d.md");
  });

  it("a single click on an open permanent tab only activates it", () => {
    let l = layouts.openNote(layouts.emptyLayout, "a.md", proper);
    l = layouts.openNote(l, "b.md", preview);
    l = layouts.openNote(l, "a.md", preview);
    expect(tabsOf(l)).toEqual(["a.md", "b.md*"]);
    expect(layouts.activeTab(l)?.path).toBe("a.md");
  });

  it("without the setting every click keeps its own tab", () => {
    let l = layouts.openNote(layouts.emptyLayout, "a.md", { permanent: false, previewTabs: false });
    l = layouts.openNote(l, "b.md", { permanent: false, previewTabs: false });
    expect(tabsOf(l)).toEqual(["a.md", "b.md"]);
  });
});

describe("tabs and groups", () => {
  const three = () => {
    let l = layouts.openNote(layouts.emptyLayout, "a.md", proper);
    l = layouts.split(l);
    l = layouts.split(l);
    return l;
  };

  it("splits up to three groups; the fourth is refused, as is splitting an empty pane", () => {
    expect(layouts.splitRefusal(layouts.emptyLayout)).toBe("emptyPane");
    const l = three();
    expect(l.groups.length).toBe(3);
    expect(layouts.splitRefusal(l)).toBe("threePanes");
    expect(layouts.split(l)).toBe(l);
  });

  it("the primary group never closes; another closes and gives the focus back", () => {
    const l = three();
    expect(layouts.closeGroup(l, 0)).toBe(l);
    const closed = layouts.closeGroup(l, 2);
    expect(closed.groups.length).toBe(2);
    expect(closed.activeGroup).toBe(1);
  });

  it("a group other than the primary goes when its last tab closes or moves away", () => {
    let l = three();
    l = layouts.closeTab(l, 2, 0);
    expect(l.groups.length).toBe(2);
    l = layouts.moveTab(l, 1, 0, 0);
    expect(l.groups.length).toBe(1);
    expect(tabsOf(l)).toEqual(["a.md"]);
    expect(layouts.closeTab(l).groups.length).toBe(1);
  });

  it("moves a tab into another group at a place, and a duplicate only activates there", () => {
    let l = layouts.openNote(layouts.emptyLayout, "a.md", proper);
    l = layouts.openNote(l, "b.md", proper);
    l = layouts.split(l); // group 1 shows b.md
    l = layouts.openNote(l, "c.md", proper);
    l = layouts.moveTab(l, 0, 0, 1, 0);
    expect(tabsOf(l, 0)).toEqual(["b.md"]);
    expect(tabsOf(l, 1)).toEqual(["a.md", "b.md", "c.md"]);
    l = layouts.moveTab(l, 0, 0, 1);
    expect(l.groups.length).toBe(2);
    expect(tabsOf(l, 0)).toEqual([]);
    expect(layouts.activeTab(l)?.path).toBe("b.md");
  });

  it("cycles tabs both ways; a closed tab gives way to the next, the last one to the one before", () => {
    let l = layouts.emptyLayout;
    for (const p of ["a.md", "b.md", "c.md"]) l = layouts.openNote(l, p, proper);
    expect(layouts.activeTab(layouts.cycleTab(l, 1))?.path).toBe("a.md");
    expect(layouts.activeTab(layouts.cycleTab(l, -1))?.path).toBe("b.md");
    expect(layouts.activeTab(layouts.closeTab(layouts.activate(l, 0, 1)))?.path).toBe("c.md");
    expect(layouts.activeTab(layouts.closeTab(l))?.path).toBe("b.md");
    expect(layouts.activeTab(layouts.closeTab(l, 0, 0))?.path).toBe("c.md");
  });

  it("tabs follow a renamed folder and close with a trashed one", () => {
    let l = layouts.openNote(layouts.emptyLayout, "Trips/Rome.md", proper);
    l = layouts.openNote(l, "Home.md", proper);
    l = layouts.renamePaths(l, "Trips", "Travel");
    expect(tabsOf(l)).toEqual(["Travel/Rome.md", "Home.md"]);
    expect(tabsOf(layouts.closePaths(l, (p) => p.startsWith("Travel/")))).toEqual(["Home.md"]);
  });
});
