// The library sidebar: the folder tree (folders, notes, attachments) and the
// note list of the selected folder in the chosen order, each item with its
// menu, renamed in place, dragged into folders; the vault's trash below.
import { type DragEvent, type MouseEvent, memo, useMemo, useState } from "react";
import { currentLanguage, t } from "../i18n";
import type { OpenedVault, VaultNote } from "../vault/model/open";
import { baseName } from "../vault/model/layout";
import { inAttachmentsFolder } from "../vault/model/paths";
import { noteExportItems } from "../export/menuItems";
import { Store, useStore } from "../window/store";
import { LibrarySearch } from "../search/SearchPanel";
import { ContextMenu, type MenuItem, type MenuRequest } from "./ContextMenu";
import { ITEMS_TYPE, carries, readItems } from "./dragData";
import { type LibraryNote, type LibrarySource, type TreeFile, type TreeFolder, folderTree, notesOf, renamedInList } from "./libraryItems";
import { noteTitle, sortNotes, titleCollator } from "./noteOrder";
import { NOTE_ORDERS, type NoteOrder } from "./settings";
import type { Workspace, WorkspaceView } from "./workspace";

// The Git decoration of an item (source control fills it in, again whenever
// it changes).
export type ItemDecoration = (path: string) => { readonly letter: string; readonly tone: string } | null;
let decoration: ItemDecoration = () => null;
const decorationVersion = new Store(0);
export function setItemDecoration(next: ItemDecoration): () => void {
  const previous = decoration;
  decoration = next;
  decorationVersion.update((v) => v + 1);
  return () => {
    decoration = previous;
    decorationVersion.update((v) => v + 1);
  };
}

function Decoration({ path }: { path: string }) {
  useStore(decorationVersion);
  const mark = decoration(path);
  return mark === null ? null : <span className={`tw-decoration tw-decoration-${mark.tone}`}>{mark.letter}</span>;
}

function RenameField({ path, workspace }: { path: string; workspace: Workspace }) {
  const [name, setName] = useState(baseName(path).replace(/\.(md|markdown|txt)$/i, ""));
  let done = false;
  const finish = (commit: boolean) => {
    if (done) return;
    done = true;
    if (commit) void workspace.rename(path, name);
    else workspace.cancelRename();
  };
  return (
    <input
      className="tw-rename-input"
      autoFocus
      value={name}
      aria-label={t("library.rename")}
      onChange={(e) => setName(e.target.value)}
      onFocus={(e) => e.target.select()}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
        e.stopPropagation();
      }}
      onBlur={() => finish(true)}
    />
  );
}

interface ItemProps {
  readonly workspace: Workspace;
  readonly view: WorkspaceView;
  readonly opened: OpenedVault | null; // null while the first open reads the notes
  readonly source: LibrarySource;
  readonly notes: ReadonlyMap<string, LibraryNote>; // the listed notes by path
  menu(event: MouseEvent, items: MenuItem[]): void;
}

function itemMenu(workspace: Workspace, opened: OpenedVault | null, path: string, kind: "folder" | TreeFile["kind"]): MenuItem[] {
  const note: VaultNote | undefined = opened?.notes.find((n) => n.path === path);
  const items: MenuItem[] = [];
  if (kind === "folder") {
    items.push({ id: "newNote", label: t("library.newNote"), run: () => void workspace.newNote(path) });
    items.push({ id: "newFolder", label: t("library.newFolder"), run: () => void workspace.newFolder(path) });
    if (path === "") return items;
  }
  if (kind === "attachment") items.push({ id: "openAttachment", label: t("library.openAttachment"), run: () => workspace.openAttachment(path) });
  items.push({ id: "rename", label: t("library.rename"), run: () => workspace.startRename(path) });
  if (note !== undefined) {
    items.push(...noteExportItems(workspace, note));
    const favourite = note.metadata?.favorite === true;
    const pinned = note.metadata?.pinned === true;
    items.push({ id: "favourite", label: t(favourite ? "library.unfavourite" : "library.favourite"), run: () => void workspace.toggleFavourite(path) });
    items.push({ id: "pin", label: t(pinned ? "library.unpin" : "library.pin"), run: () => void workspace.togglePinned(path) });
  }
  items.push({ id: "reveal", label: t("library.reveal"), run: () => workspace.reveal(path) });
  if (!inAttachmentsFolder(path))
    items.push({ id: "trash", label: t("library.moveToTrash"), run: () => void workspace.moveToTrash([path]) });
  return items;
}

function dragItems(event: DragEvent, workspace: Workspace, view: WorkspaceView, path: string) {
  const paths = view.selection.includes(path) ? view.selection : [path];
  event.dataTransfer.setData(ITEMS_TYPE, JSON.stringify(paths));
  event.dataTransfer.effectAllowed = "move";
  if (!view.selection.includes(path)) workspace.select([path]);
}

function useDropTarget(workspace: Workspace, folder: string) {
  const [over, setOver] = useState(false);
  return {
    over,
    props: {
      onDragOver(event: DragEvent) {
        if (!carries(event.dataTransfer, ITEMS_TYPE)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = "move";
        setOver(true);
      },
      onDragLeave: () => setOver(false),
      onDrop(event: DragEvent) {
        setOver(false);
        const paths = readItems(event.dataTransfer);
        if (paths === null) return;
        event.preventDefault();
        event.stopPropagation();
        void workspace.move(paths, folder);
      },
    },
  };
}

function FileRow({ file, depth, ...props }: ItemProps & { file: TreeFile; depth: number }) {
  const { workspace, view, opened, notes, menu } = props;
  const selected = view.selection.includes(file.path);
  const note = notes.get(file.path);
  return (
    <li
      className={`tw-tree-file tw-tree-${file.kind}${selected ? " tw-selected" : ""}`}
      data-path={file.path}
      style={{ paddingLeft: `${0.75 + depth * 0.9}rem` }}
      draggable
      onDragStart={(e) => dragItems(e, workspace, view, file.path)}
      onClick={() => {
        workspace.select([file.path]);
        if (file.kind !== "unsupported") workspace.openFile(file.path, { permanent: false });
      }}
      onDoubleClick={() => (file.kind === "unsupported" ? workspace.openAttachment(file.path) : workspace.openFile(file.path, { permanent: true }))}
      onContextMenu={(e) => menu(e, itemMenu(workspace, opened, file.path, file.kind))}
    >
      {view.renaming === file.path && !renamedInList(file, view.folder) ? (
        <RenameField path={file.path} workspace={workspace} />
      ) : (
        <span className="tw-item-name">{file.kind === "note" ? noteTitle(file.path) : baseName(file.path)}</span>
      )}
      {note?.metadata?.favorite && <span className="tw-mark-favourite" title={t("library.favouriteMark")}>★</span>}
      <Decoration path={file.path} />
    </li>
  );
}

function FolderNode({ folder, depth, ...props }: ItemProps & { folder: TreeFolder; depth: number }) {
  const { workspace, view, opened, menu } = props;
  const [open, setOpen] = useState(depth === 0);
  const target = useDropTarget(workspace, folder.path);
  const selected = view.folder === folder.path;
  return (
    <li className="tw-tree-folder" data-folder={folder.path}>
      <div
        className={`tw-tree-folder-row${selected ? " tw-selected" : ""}${target.over ? " tw-drop-over" : ""}`}
        style={{ paddingLeft: `${0.25 + depth * 0.9}rem` }}
        draggable={folder.path !== ""}
        onDragStart={(e) => dragItems(e, workspace, view, folder.path)}
        onClick={() => {
          workspace.selectFolder(folder.path);
          setOpen(true);
        }}
        onContextMenu={(e) => menu(e, itemMenu(workspace, opened, folder.path, "folder"))}
        {...target.props}
      >
        <button
          type="button"
          className="tw-disclosure"
          aria-expanded={open}
          aria-label={folder.name}
          onClick={(e) => {
            e.stopPropagation();
            setOpen(!open);
          }}
        >
          {open ? "▾" : "▸"}
        </button>
        {view.renaming === folder.path ? (
          <RenameField path={folder.path} workspace={workspace} />
        ) : (
          <span className="tw-item-name">{folder.name}</span>
        )}
        <Decoration path={folder.path} />
      </div>
      {open && (
        <ul className="tw-tree-children">
          {folder.folders.map((child) => (
            <FolderNode key={child.path} folder={child} depth={depth + 1} {...props} />
          ))}
          {folder.files.map((file) => (
            <FileRow key={file.path} file={file} depth={depth + 1} {...props} />
          ))}
        </ul>
      )}
    </li>
  );
}

function NoteList(props: ItemProps) {
  const { workspace, view, opened, source, menu } = props;
  const collator = useMemo(() => titleCollator(currentLanguage()), []);
  const notes = useMemo(() => sortNotes(notesOf(source, view.folder), view.order, collator), [source, view.folder, view.order, collator]);
  const folderName = view.folder === "" ? source.manifest.displayName : baseName(view.folder);
  return (
    <section className="tw-note-list" aria-label={t("library.notesIn", { folder: folderName })}>
      <header className="tw-note-list-header">
        <h2 className="tw-library-heading">{folderName}</h2>
        <select
          className="tw-sort"
          aria-label={t("library.sortBy")}
          value={view.order}
          onChange={(e) => workspace.setOrder(e.target.value as NoteOrder)}
        >
          {NOTE_ORDERS.map((order) => (
            <option key={order} value={order}>
              {t(`library.order.${order}`)}
            </option>
          ))}
        </select>
      </header>
      {notes.length === 0 ? (
        <p className="tw-library-empty">{t("library.noNotes")}</p>
      ) : (
        <ul className="tw-note-items">
          {notes.map((note) => (
            <li
              key={note.path}
              className={`tw-note-item${view.selection.includes(note.path) ? " tw-selected" : ""}`}
              data-path={note.path}
              draggable
              onDragStart={(e) => dragItems(e, workspace, view, note.path)}
              onClick={() => {
                workspace.select([note.path]);
                workspace.openNote(note.path, { permanent: false });
              }}
              onDoubleClick={() => workspace.openNote(note.path, { permanent: true })}
              onContextMenu={(e) => menu(e, itemMenu(workspace, opened, note.path, "note"))}
            >
              {view.renaming === note.path ? (
                <RenameField path={note.path} workspace={workspace} />
              ) : (
                <span className="tw-item-name">{note.title}</span>
              )}
              {note.pinned && <span className="tw-mark-pinned" title={t("library.pinnedMark")}>📌</span>}
              {note.favorite && <span className="tw-mark-favourite" title={t("library.favouriteMark")}>★</span>}
              <Decoration path={note.path} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

// Drawn again only when what it shows changes: not for a tab opened or a
// note typed into. Until the first open has read the notes it lists what the
// scan found, without favourites, pins or creation times.
export const Library = memo(function Library({
  workspace,
  view,
  opened,
  source,
  trashCount,
}: {
  workspace: Workspace;
  view: WorkspaceView;
  opened: OpenedVault | null;
  source: LibrarySource;
  trashCount: number;
}) {
  const [menuRequest, setMenu] = useState<MenuRequest | null>(null);
  const collator = useMemo(() => titleCollator(currentLanguage()), []);
  const showUnsupported = opened?.attachmentSettings.settings.showUnsupportedFiles ?? false;
  const tree = useMemo(() => folderTree(source, showUnsupported, collator), [source, showUnsupported, collator]);
  const notes = useMemo(() => new Map(source.notes.map((note) => [note.path, note])), [source]);
  const menu = (event: MouseEvent, items: MenuItem[]) => {
    event.preventDefault();
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, items });
  };
  const props: ItemProps = { workspace, view, opened, source, notes, menu };
  return (
    <nav className="tw-library" aria-label={t("library.label")}>
      <LibrarySearch workspace={workspace}>
        <section className="tw-folder-tree" aria-label={t("library.folders")}>
          <ul className="tw-tree-root">
            <FolderNode folder={tree} depth={0} {...props} />
          </ul>
        </section>
        <NoteList {...props} />
      </LibrarySearch>
      <footer className="tw-library-footer">
        <button
          type="button"
          className={`tw-trash-entry${view.area === "trash" ? " tw-selected" : ""}`}
          data-action="show-trash"
          onClick={() => workspace.showTrash()}
        >
          {t("library.trash")}
          {trashCount > 0 && <span className="tw-count">{trashCount}</span>}
        </button>
        <button type="button" className="tw-trash-entry" data-action="show-source-control" onClick={() => workspace.showSourceControl()}>
          {t("library.sourceControl")}
        </button>
        <span className="tw-vault-count" data-notes={source.notes.length}>
          {t("vault.notes", { count: source.notes.length })}
        </span>
      </footer>
      {menuRequest !== null && <ContextMenu request={menuRequest} onClose={() => setMenu(null)} />}
    </nav>
  );
});
