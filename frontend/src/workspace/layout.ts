// The document area's editor groups and their tabs, as plain values: at most
// three groups side by side, the first (primary) never closes; a single click
// opens a note in the group's one preview tab, which an edit or a proper open
// makes permanent. A tab can also show a view other than a note (a diff, a
// commit, the Git output). Every change returns a new layout.
import { isAtOrUnder } from "../vault/model/layout";

export const MAX_GROUPS = 3;

// What a tab shows when it is not a note: `kind` picks the view that draws
// it; `document` is the vault file whose open document it edits, kept open
// while the tab is; a read-only diff is never saved.
export interface TabView {
  readonly kind: string;
  readonly title: string;
  readonly document?: string;
  readonly readOnly?: boolean;
  readonly data?: unknown;
}

export interface Tab {
  readonly path: string; // the note's path; for a view, its key (below)
  readonly preview: boolean;
  readonly view?: TabView;
}

// A view's tab is named by a key no vault path can equal (vault paths hold
// no NUL).
export const viewPath = (key: string): string => `\u0000${key}`;

// The vault file a tab stands for: its note, or the document its view edits.
export const documentOf = (tab: Tab): string | null => (tab.view === undefined ? tab.path : (tab.view.document ?? null));

// The note a tab shows, null for a view.
export const noteOf = (tab: Tab | null): string | null => (tab === null || tab.view !== undefined ? null : tab.path);

export interface EditorGroup {
  readonly id: number;
  readonly tabs: readonly Tab[];
  readonly active: number; // index of the active tab, -1 with no tab
}

export interface Layout {
  readonly groups: readonly EditorGroup[];
  readonly activeGroup: number;
  readonly nextId: number;
}

export const emptyLayout: Layout = { groups: [{ id: 1, tabs: [], active: -1 }], activeGroup: 0, nextId: 2 };

export function activeTab(layout: Layout): Tab | null {
  const group = layout.groups[layout.activeGroup];
  return group?.tabs[group.active] ?? null;
}

// The vault files the tabs keep open.
export const openPaths = (layout: Layout): Set<string> =>
  new Set(layout.groups.flatMap((group) => group.tabs.flatMap((tab) => documentOf(tab) ?? [])));

function withGroup(layout: Layout, index: number, group: EditorGroup): Layout {
  return { ...layout, groups: layout.groups.map((g, i) => (i === index ? group : g)) };
}

// Drops the groups other than the primary that have no tab left; an active
// group that goes gives way to the one before it.
function withoutEmptyGroups(layout: Layout): Layout {
  const keep = (g: EditorGroup, i: number) => i === 0 || g.tabs.length > 0;
  const groups = layout.groups.filter(keep);
  if (groups.length === layout.groups.length) return layout;
  const kept = groups.indexOf(layout.groups[layout.activeGroup]);
  const before = layout.groups.slice(0, layout.activeGroup).filter(keep).length;
  return { ...layout, groups, activeGroup: kept >= 0 ? kept : Math.max(0, before - 1) };
}

export interface OpenOptions {
  readonly permanent: boolean; // a double click or an edit, not a single click
  readonly previewTabs: boolean; // the setting
  readonly group?: number; // the active group when absent
  readonly view?: TabView; // for a view's tab (its path is its key)
}

export function openNote(layout: Layout, path: string, options: OpenOptions): Layout {
  const index = options.group ?? layout.activeGroup;
  const group = layout.groups[index];
  const preview = options.previewTabs && !options.permanent;
  const existing = group.tabs.findIndex((tab) => tab.path === path);
  const view = options.view === undefined ? {} : { view: options.view };
  let next: EditorGroup;
  if (existing >= 0) {
    const tabs = group.tabs.map((tab, i) => (i === existing ? { ...tab, ...view, preview: tab.preview && preview } : tab));
    next = { ...group, tabs, active: existing };
  } else {
    const previewAt = preview ? group.tabs.findIndex((tab) => tab.preview) : -1;
    if (previewAt >= 0) {
      const tabs = group.tabs.map((tab, i) => (i === previewAt ? { path, preview: true, ...view } : tab));
      next = { ...group, tabs, active: previewAt };
    } else {
      const at = group.active + 1;
      const tabs = [...group.tabs.slice(0, at), { path, preview, ...view }, ...group.tabs.slice(at)];
      next = { ...group, tabs, active: at };
    }
  }
  return { ...withGroup(layout, index, next), activeGroup: index };
}

// An edit makes every tab of the note permanent.
export function makePermanent(layout: Layout, path: string): Layout {
  if (!layout.groups.some((g) => g.tabs.some((t) => t.path === path && t.preview))) return layout;
  return {
    ...layout,
    groups: layout.groups.map((g) => ({ ...g, tabs: g.tabs.map((t) => (t.path === path ? { ...t, preview: false } : t)) })),
  };
}

export function activate(layout: Layout, groupIndex: number, tabIndex: number): Layout {
  const group = layout.groups[groupIndex];
  if (group === undefined || tabIndex < 0 || tabIndex >= group.tabs.length) return layout;
  return { ...withGroup(layout, groupIndex, { ...group, active: tabIndex }), activeGroup: groupIndex };
}

export function focusGroup(layout: Layout, groupIndex: number): Layout {
  return groupIndex >= 0 && groupIndex < layout.groups.length ? { ...layout, activeGroup: groupIndex } : layout;
}

function closeAt(layout: Layout, groupIndex: number, tabIndex: number): Layout {
  const group = layout.groups[groupIndex];
  const tabs = group.tabs.filter((_, i) => i !== tabIndex);
  const active = tabs.length === 0 ? -1 : tabIndex < group.active || group.active >= tabs.length ? Math.max(0, group.active - 1) : group.active;
  return withoutEmptyGroups(withGroup(layout, groupIndex, { ...group, tabs, active: Math.min(active, tabs.length - 1) }));
}

export function closeTab(layout: Layout, groupIndex = layout.activeGroup, tabIndex = layout.groups[groupIndex]?.active ?? -1): Layout {
  const group = layout.groups[groupIndex];
  if (group === undefined || tabIndex < 0 || tabIndex >= group.tabs.length) return layout;
  return closeAt(layout, groupIndex, tabIndex);
}

export function cycleTab(layout: Layout, step: 1 | -1): Layout {
  const group = layout.groups[layout.activeGroup];
  if (group.tabs.length < 2) return layout;
  const active = (group.active + step + group.tabs.length) % group.tabs.length;
  return withGroup(layout, layout.activeGroup, { ...group, active });
}

export type SplitRefusal = "threePanes" | "emptyPane";

export function splitRefusal(layout: Layout): SplitRefusal | null {
  if (layout.groups.length >= MAX_GROUPS) return "threePanes";
  return activeTab(layout) === null ? "emptyPane" : null;
}

// A new group right of the active one, showing the active note.
export function split(layout: Layout): Layout {
  const tab = activeTab(layout);
  if (splitRefusal(layout) !== null || tab === null) return layout;
  const at = layout.activeGroup + 1;
  const group: EditorGroup = { id: layout.nextId, tabs: [{ ...tab, preview: false }], active: 0 };
  return {
    groups: [...layout.groups.slice(0, at), group, ...layout.groups.slice(at)],
    activeGroup: at,
    nextId: layout.nextId + 1,
  };
}

export function closeGroup(layout: Layout, groupIndex = layout.activeGroup): Layout {
  if (groupIndex <= 0 || groupIndex >= layout.groups.length) return layout;
  const groups = layout.groups.filter((_, i) => i !== groupIndex);
  return { ...layout, groups, activeGroup: Math.min(groupIndex - 1, groups.length - 1) };
}

// Moves a tab into another group (before `at`, the end when absent); a group
// that already shows the note just activates it.
export function moveTab(layout: Layout, fromGroup: number, tabIndex: number, toGroup: number, at?: number): Layout {
  const source = layout.groups[fromGroup];
  const target = layout.groups[toGroup];
  const tab = source?.tabs[tabIndex];
  if (tab === undefined || target === undefined) return layout;
  if (fromGroup === toGroup) {
    const rest = source.tabs.filter((_, i) => i !== tabIndex);
    const place = Math.min(at ?? rest.length, rest.length);
    const tabs = [...rest.slice(0, place), tab, ...rest.slice(place)];
    return { ...withGroup(layout, fromGroup, { ...source, tabs, active: place }), activeGroup: fromGroup };
  }
  const existing = target.tabs.findIndex((t) => t.path === tab.path);
  let placed: EditorGroup;
  if (existing >= 0) placed = { ...target, active: existing };
  else {
    const place = Math.min(at ?? target.tabs.length, target.tabs.length);
    placed = { ...target, tabs: [...target.tabs.slice(0, place), tab, ...target.tabs.slice(place)], active: place };
  }
  const moved = { ...withGroup(layout, toGroup, placed), activeGroup: toGroup };
  return closeAt(moved, fromGroup, tabIndex);
}

// Renames and moves inside the app: tabs follow the note (or the folder), and
// so do the documents that views edit.
export function renamePaths(layout: Layout, from: string, to: string): Layout {
  const moved = (path: string) => (isAtOrUnder(path, from) ? to + path.slice(from.length) : path);
  const follow = (t: Tab): Tab =>
    t.view === undefined
      ? { ...t, path: moved(t.path) }
      : t.view.document === undefined
        ? t
        : { ...t, view: { ...t.view, document: moved(t.view.document) } };
  return { ...layout, groups: layout.groups.map((g) => ({ ...g, tabs: g.tabs.map(follow) })) };
}

// Closes every tab of the notes (and of the views of documents) at or under
// `path`.
export function closePaths(layout: Layout, gone: (path: string) => boolean): Layout {
  let next = layout;
  for (let g = next.groups.length - 1; g >= 0; g--)
    for (let i = (next.groups[g]?.tabs.length ?? 0) - 1; i >= 0; i--) {
      const tab = next.groups[g]?.tabs[i];
      const path = tab === undefined ? null : documentOf(tab);
      if (path !== null && gone(path)) next = closeAt(next, g, i);
    }
  return next;
}
