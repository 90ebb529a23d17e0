// The change list: each group with its count and group actions, its rows as
// a list or a folder tree, each row with its letter, its actions on hover
// and a menu. A click selects a row and shows its diff; Ctrl/Shift+click
// select several, and a row's actions then act on all selected rows. From
// the keyboard, Up and Down move the selection and show each diff, Enter
// keeps the diff's tab, Space stages or unstages.
import { type KeyboardEvent, type MouseEvent, useMemo, useState } from "react";
import { t } from "../i18n";
import { useStore } from "../window/store";
import { ContextMenu, type MenuItem, type MenuRequest } from "../workspace/ContextMenu";
import { discard, ignore, openFile, openFileAtHead, stage, stageAll, unstage, unstageAll } from "./actions";
import { type ChangeGroup, type ChangeRow, type GroupId, type TreeNode, baseName, changeTree } from "./changes";
import type { Scm } from "./context";
import { openDiff } from "./tabs";
import { openMergeEditor } from "./merge/resolve";
import { VirtualRows } from "./VirtualRows";

type Flat =
  | { readonly kind: "group"; readonly group: ChangeGroup }
  | { readonly kind: "folder"; readonly group: GroupId; readonly path: string; readonly name: string; readonly depth: number; readonly rows: readonly ChangeRow[] }
  | { readonly kind: "file"; readonly row: ChangeRow; readonly depth: number };

const rowId = (row: ChangeRow) => `${row.group}:${row.path}`;

function filesUnder(nodes: readonly TreeNode[]): ChangeRow[] {
  return nodes.flatMap((n) => (n.kind === "file" ? [n.row] : filesUnder(n.children)));
}

function flatRows(groups: readonly ChangeGroup[], tree: boolean, compact: boolean, sort: "name" | "path" | "status", collapsed: ReadonlySet<string>): Flat[] {
  const rows: Flat[] = [];
  const walk = (group: GroupId, nodes: readonly TreeNode[], depth: number) => {
    for (const node of nodes) {
      if (node.kind === "file") rows.push({ kind: "file", row: node.row, depth });
      else {
        rows.push({ kind: "folder", group, path: node.path, name: node.name, depth, rows: filesUnder(node.children) });
        if (!collapsed.has(`${group}:${node.path}/`)) walk(group, node.children, depth + 1);
      }
    }
  };
  for (const group of groups) {
    rows.push({ kind: "group", group });
    if (collapsed.has(group.id)) continue;
    if (tree) walk(group.id, changeTree(group.rows, sort, compact), 1);
    else for (const row of group.rows) rows.push({ kind: "file", row, depth: 1 });
  }
  return rows;
}

function openChanges(scm: Scm, row: ChangeRow, permanent: boolean): void {
  if (row.kind === "conflicted") return openMergeEditor(scm.workspace, row.path);
  void openDiff(scm.workspace, { kind: "working", path: row.path, staged: row.group === "staged" }, { permanent });
}

function RowActions({ scm, rows, group }: { scm: Scm; rows: readonly ChangeRow[]; group: GroupId }) {
  const paths = rows.map((r) => r.path);
  return (
    <span className="tw-scm-row-actions">
      {group !== "staged" && group !== "conflicts" && (
        <button type="button" data-action="discard" title={t("scm.discard.action")} aria-label={t("scm.discard.action")} onClick={(e) => (e.stopPropagation(), void discard(scm, rows))}>
          ↶
        </button>
      )}
      {group === "staged" ? (
        <button type="button" data-action="unstage" title={t("scm.unstage")} aria-label={t("scm.unstage")} onClick={(e) => (e.stopPropagation(), void unstage(scm, paths))}>
          −
        </button>
      ) : (
        <button type="button" data-action="stage" title={t("scm.stage")} aria-label={t("scm.stage")} onClick={(e) => (e.stopPropagation(), void stage(scm, paths))}>
          +
        </button>
      )}
    </span>
  );
}

function GroupHeader({ scm, group, folded }: { scm: Scm; group: ChangeGroup; folded: boolean }) {
  const toggle = () => {
    const collapsed = scm.view.get().collapsed;
    scm.change({ collapsed: folded ? collapsed.filter((c) => c !== group.id) : [...collapsed, group.id] });
  };
  return (
    <div className="tw-scm-group" data-group={group.id} role="treeitem" aria-expanded={!folded} onClick={toggle}>
      <span className="tw-disclosure" aria-hidden="true">{folded ? "▸" : "▾"}</span>
      <span className="tw-scm-group-title">{t(`scm.groups.${group.id}`)}</span>
      <span className="tw-count" data-count={group.rows.length}>{group.rows.length}</span>
      <span className="tw-scm-row-actions">
        {group.id === "staged" && group.rows.length > 0 && (
          <button type="button" data-action="unstageAll" title={t("scm.unstageAll")} aria-label={t("scm.unstageAll")} onClick={(e) => (e.stopPropagation(), void unstageAll(scm))}>
            −
          </button>
        )}
        {(group.id === "changes" || group.id === "untracked") && (
          <>
            <button type="button" data-action="discardAll" title={t("scm.discard.all")} aria-label={t("scm.discard.all")} onClick={(e) => (e.stopPropagation(), void discard(scm, group.rows))}>
              ↶
            </button>
            <button
              type="button"
              data-action="stageAll"
              title={t("scm.stageAll")}
              aria-label={t("scm.stageAll")}
              onClick={(e) => (e.stopPropagation(), void (group.id === "changes" ? stageAll(scm) : stage(scm, group.rows.map((r) => r.path))))}
            >
              +
            </button>
          </>
        )}
      </span>
    </div>
  );
}

export function ChangeList({ scm, groups }: { scm: Scm; groups: readonly ChangeGroup[] }) {
  const view = useStore(scm.view);
  const [menu, setMenu] = useState<MenuRequest | null>(null);
  const [anchor, setAnchor] = useState<string | null>(null);
  const collapsed = useMemo(() => new Set(view.collapsed), [view.collapsed]);
  const selected = useMemo(() => new Set(view.selection), [view.selection]);
  const rows = useMemo(
    () => flatRows(groups, view.list.mode === "tree", view.settings.scmCompactFolders, view.list.sort, collapsed),
    [groups, view.list, view.settings.scmCompactFolders, collapsed],
  );
  const files = useMemo(() => rows.flatMap((r) => (r.kind === "file" ? [r.row] : [])), [rows]);

  // The rows an action on `row` covers: the selection when the row is in it.
  const covered = (row: ChangeRow) => (selected.has(rowId(row)) ? files.filter((r) => selected.has(rowId(r)) && r.group === row.group) : [row]);

  const click = (event: MouseEvent, row: ChangeRow) => {
    const id = rowId(row);
    if (event.shiftKey && anchor !== null) {
      const ids = files.map(rowId);
      const [a, b] = [ids.indexOf(anchor), ids.indexOf(id)].sort((x, y) => x - y);
      if (a >= 0) return scm.change({ selection: ids.slice(a, b + 1) });
    }
    setAnchor(id);
    if (event.ctrlKey || event.metaKey) return scm.change({ selection: selected.has(id) ? view.selection.filter((s) => s !== id) : [...view.selection, id] });
    scm.change({ selection: [id] });
    openChanges(scm, row, false);
  };

  const rowMenu = (event: MouseEvent, row: ChangeRow) => {
    event.preventDefault();
    const rowsHere = covered(row);
    const paths = rowsHere.map((r) => r.path);
    const items: MenuItem[] = [];
    items.push({ id: "openChanges", label: t(row.kind === "conflicted" ? "scm.merge.open" : "scm.menu.openChanges"), run: () => openChanges(scm, row, true) });
    if (row.kind !== "deleted") items.push({ id: "openFile", label: t("scm.menu.openFile"), run: () => void openFile(scm, row) });
    if (row.kind !== "untracked" && row.kind !== "added") items.push({ id: "openHead", label: t("scm.menu.openHead"), run: () => void openFileAtHead(scm, row.originalPath ?? row.path) });
    if (row.group === "staged") items.push({ id: "unstage", label: t("scm.unstage"), run: () => void unstage(scm, paths) });
    else items.push({ id: "stage", label: t("scm.stage"), run: () => void stage(scm, paths) });
    if (row.group === "changes" || row.group === "untracked") items.push({ id: "discard", label: t("scm.discard.action"), run: () => void discard(scm, rowsHere) });
    if (row.kind === "untracked") items.push({ id: "ignore", label: t("scm.menu.ignore"), run: () => void ignore(scm, paths) });
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  const folderMenu = (event: MouseEvent, folder: Extract<Flat, { kind: "folder" }>) => {
    event.preventDefault();
    const items: MenuItem[] = [];
    const paths = folder.rows.map((r) => r.path);
    if (folder.group === "staged") items.push({ id: "unstage", label: t("scm.unstage"), run: () => void unstage(scm, paths) });
    else items.push({ id: "stage", label: t("scm.stage"), run: () => void stage(scm, paths) });
    if (folder.group === "changes" || folder.group === "untracked") items.push({ id: "discard", label: t("scm.discard.action"), run: () => void discard(scm, folder.rows) });
    if (folder.rows.every((r) => r.kind === "untracked")) items.push({ id: "ignoreFolder", label: t("scm.menu.ignoreFolder", { name: folder.path }), run: () => void ignore(scm, [], [folder.path]) });
    setMenu({ x: event.clientX, y: event.clientY, items });
  };

  const render = (item: Flat) => {
    if (item.kind === "group") return <GroupHeader scm={scm} group={item.group} folded={collapsed.has(item.group.id)} />;
    if (item.kind === "folder") {
      const key = `${item.group}:${item.path}/`;
      const folded = collapsed.has(key);
      return (
        <div
          className="tw-scm-row tw-scm-folder"
          data-group={item.group}
          data-folder={item.path}
          role="treeitem"
          aria-expanded={!folded}
          style={{ paddingLeft: `${0.4 + item.depth * 0.8}rem` }}
          onClick={() => scm.change({ collapsed: folded ? view.collapsed.filter((c) => c !== key) : [...view.collapsed, key] })}
          onContextMenu={(e) => folderMenu(e, item)}
        >
          <span className="tw-disclosure" aria-hidden="true">{folded ? "▸" : "▾"}</span>
          <span className="tw-scm-name">{item.name}</span>
          <RowActions scm={scm} rows={item.rows} group={item.group} />
        </div>
      );
    }
    const { row } = item;
    const folder = row.path.includes("/") ? row.path.slice(0, row.path.lastIndexOf("/")) : "";
    return (
      <div
        className={`tw-scm-row${selected.has(rowId(row)) ? " tw-selected" : ""}`}
        data-group={row.group}
        data-path={row.path}
        data-kind={row.kind}
        role="treeitem"
        aria-selected={selected.has(rowId(row))}
        title={row.originalPath !== null ? `${row.originalPath} → ${row.path}` : row.path}
        style={{ paddingLeft: `${0.4 + item.depth * 0.8}rem` }}
        onClick={(e) => click(e, row)}
        onDoubleClick={() => openChanges(scm, row, true)}
        onContextMenu={(e) => rowMenu(e, row)}
      >
        <span className={`tw-scm-name tw-tone-${row.kind}`}>{baseName(row.path)}</span>
        <span className="tw-scm-folder-name">{view.list.mode === "list" ? folder : ""}</span>
        <RowActions scm={scm} rows={covered(row)} group={row.group} />
        <span className={`tw-scm-letter tw-tone-${row.kind}`} title={t(`scm.kinds.${row.kind}`)}>
          {row.letter}
        </span>
      </div>
    );
  };

  const selectedIndex = rows.findIndex((r) => r.kind === "file" && selected.has(rowId(r.row)));
  const keys = (event: KeyboardEvent<HTMLDivElement>) => {
    const at = files.findIndex((r) => selected.has(rowId(r)));
    const here = at >= 0 ? files[at] : undefined;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = files[Math.max(0, Math.min(files.length - 1, at + (event.key === "ArrowDown" ? 1 : -1)))];
      if (next === undefined) return;
      setAnchor(rowId(next));
      scm.change({ selection: [rowId(next)] });
      openChanges(scm, next, false);
    } else if (event.key === "Enter" && here !== undefined) {
      event.preventDefault();
      openChanges(scm, here, true);
    } else if (event.key === " " && here !== undefined) {
      event.preventDefault();
      const paths = covered(here).map((r) => r.path);
      void (here.group === "staged" ? unstage(scm, paths) : stage(scm, paths));
    }
  };

  const keyOf = (item: Flat) => (item.kind === "group" ? `group:${item.group.id}` : item.kind === "folder" ? `folder:${item.group}:${item.path}` : `file:${rowId(item.row)}`);
  return (
    <>
      <VirtualRows rows={rows} render={render} keyOf={keyOf} label={t("scm.changes")} className="tw-scm-list" current={selectedIndex} onKeyDown={keys} />
      {menu !== null && <ContextMenu request={menu} onClose={() => setMenu(null)} />}
    </>
  );
}
