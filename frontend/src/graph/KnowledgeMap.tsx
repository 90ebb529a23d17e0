// The knowledge map: the vault's notes as nodes and their links as edges,
// drawn by Cytoscape (loaded when the map is first shown) and laid out by
// its force layout; or the local graph of one note. A click on a node opens
// the note; hovering lights the node and its neighbours. The controls (kept
// per vault) set what is shown, the forces, the colour groups and the ground;
// the filter text keeps the notes that hold it.
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../bridge";
import { trace } from "../diagnostics";
import { findingOf } from "../finding/indexes";
import { changeFindingView, findingView } from "../finding/view";
import { t } from "../i18n";
import type { OpenedVault } from "../vault/model/open";
import { useStore } from "../window/store";
import { noteTitle } from "../workspace/noteOrder";
import type { Workspace } from "../workspace/workspace";
import { type MapDrawing, drawMap } from "./drawing";
import { MAX_DEPTH, mapModel } from "./model";
import { MapControls } from "./MapControls";
import { type GraphSettings, readGraphSettings, writeGraphSettings } from "./settings";

export function KnowledgeMap({ workspace, opened }: { workspace: Workspace; opened: OpenedVault }) {
  const vault = workspace.session.vault.id;
  const [settings, setSettings] = useState<GraphSettings>(() => readGraphSettings(vault));
  const [filter, setFilter] = useState("");
  const [drawing, setDrawing] = useState<MapDrawing | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  // The layout: running, and how long the last finished one took.
  const [layout, setLayout] = useState<{ running: boolean; ms: number | null }>({ running: true, ms: null });
  const canvas = useRef<HTMLDivElement>(null);
  const { local } = useStore(findingView(workspace));
  const finding = findingOf(workspace.session);
  const version = useStore(finding.version);

  const change = (next: GraphSettings) => {
    setSettings(next);
    writeGraphSettings(vault, next);
  };
  const notes = useMemo(() => opened.notes.map((n) => n.path), [opened]);
  const model = useMemo(() => {
    const started = performance.now();
    const made = mapModel({
      notes,
      edges: finding.links.edges(),
      groups: settings.groups,
      find: (query) => new Set(finding.search.search(query).hits.map((hit) => hit.path)),
      filter,
      around: local ?? undefined,
    });
    trace("map.model", { nodes: made.nodes.length, edges: made.edges.length, ms: performance.now() - started });
    return made;
  }, [notes, finding, version, settings.groups, filter, local]);

  // Cytoscape comes with the first map shown.
  useEffect(() => {
    const element = canvas.current;
    if (element === null) return;
    let made: MapDrawing | null = null;
    let gone = false;
    drawMap(element, {
      open: (path) => {
        workspace.select([path]);
        workspace.openNote(path, { permanent: true });
      },
      laidOut: (ms, nodes) => {
        trace("map.layout", { nodes, ms });
        setLayout({ running: false, ms });
      },
    }).then(
      (drawn) => {
        if (gone) return drawn.destroy();
        made = drawn;
        setDrawing(drawn);
      },
      (error: unknown) => setProblem(errorText(error)),
    );
    return () => {
      gone = true;
      made?.destroy();
    };
  }, [workspace]);

  useEffect(() => {
    if (drawing === null) return;
    if (drawing.show(model, settings, local?.note ?? null)) setLayout({ running: true, ms: null });
  }, [drawing, model]);
  useEffect(() => drawing?.restyle(settings), [drawing, settings.display, settings.arrows, settings.ground]);

  const run = () => {
    drawing?.layout(settings.forces);
    setLayout({ running: true, ms: null });
  };
  const stop = () => {
    drawing?.stop();
    setLayout({ running: false, ms: null });
  };
  const title = local === null ? t("finding.map.label") : t("finding.map.localLabel", { title: noteTitle(local.note) });
  return (
    <section
      className="tw-map"
      aria-label={title}
      data-local={local?.note ?? ""}
      data-nodes={model.nodes.length}
      data-edges={model.edges.length}
      data-drawn={drawing !== null}
      data-laid-out={!layout.running && layout.ms !== null}
    >
      <div
        className="tw-map-canvas"
        ref={canvas}
        style={{ background: settings.ground === "theme" ? "var(--tw-paper)" : settings.ground }}
        data-ground={settings.ground}
      >
        {drawing === null && problem === null && <p className="tw-map-status">{t("finding.map.loading")}</p>}
        {problem !== null && <p className="tw-start-error">{t("finding.map.failed", { reason: problem })}</p>}
        <p className="tw-map-status" data-status="counts">
          {t("finding.map.counts", { nodes: model.nodes.length, edges: model.edges.length })}
          {layout.ms !== null && ` · ${t("finding.map.laidOut", { ms: Math.round(layout.ms) })}`}
        </p>
      </div>
      {settings.controls.open ? (
        <MapControls
          settings={settings}
          coloured={model.coloured}
          filter={filter}
          running={layout.running}
          local={local}
          title={title}
          onFilter={setFilter}
          onChange={change}
          onRun={run}
          onStop={stop}
          onDepth={(depth) => local !== null && changeFindingView(workspace, { local: { ...local, depth: Math.min(MAX_DEPTH, Math.max(1, depth)) } })}
          onWholeVault={() => changeFindingView(workspace, { local: null })}
        />
      ) : (
        <button type="button" className="tw-button tw-map-toggle" onClick={() => change({ ...settings, controls: { open: true } })}>
          {t("finding.map.controls")}
        </button>
      )}
    </section>
  );
}
