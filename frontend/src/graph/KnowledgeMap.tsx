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

interface LayoutState {
  readonly state: "running" | "settled" | "stopped" | "failed";
  readonly steps: number;
  readonly ms: number | null;
}

const RUNNING: LayoutState = { state: "running", steps: 0, ms: null };

export function KnowledgeMap({ workspace, opened }: { workspace: Workspace; opened: OpenedVault }) {
  const vault = workspace.session.vault.id;
  const [settings, setSettings] = useState<GraphSettings>(() => readGraphSettings(vault));
  const [filter, setFilter] = useState("");
  const [drawing, setDrawing] = useState<MapDrawing | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  // The layout: running (with the steps it has shown), settled (with how
  // long it took), stopped, or failed.
  const [layout, setLayout] = useState<LayoutState>({ state: "running", steps: 0, ms: null });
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
      progress: (steps) => setLayout((now) => (now.state === "running" ? { ...now, steps } : now)),
      laidOut: (ms, nodes, steps, where) => {
        trace("map.layout", { nodes, steps, ms, in: where });
        setLayout({ state: "settled", steps, ms });
      },
      failed: (reason) => {
        trace("map.layoutFailed", { reason });
        setLayout({ state: "failed", steps: 0, ms: null });
        setProblem(reason);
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
    if (drawing.show(model, settings, local?.note ?? null)) setLayout(RUNNING);
  }, [drawing, model]);
  useEffect(() => drawing?.restyle(settings), [drawing, settings.display, settings.arrows, settings.ground]);

  const run = () => {
    drawing?.layout(settings.forces);
    setLayout(RUNNING);
  };
  const stop = () => {
    drawing?.stop();
    setLayout((now) => ({ ...now, state: "stopped" }));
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
      data-laid-out={layout.state === "settled"}
      data-layout={layout.state}
      data-layout-steps={layout.steps}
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
          {layout.state === "settled" && layout.ms !== null && ` · ${t("finding.map.laidOut", { ms: Math.round(layout.ms) })}`}
          {layout.state === "running" && drawing !== null && ` · ${t("finding.map.layingOut", { step: layout.steps })}`}
        </p>
      </div>
      {settings.controls.open ? (
        <MapControls
          settings={settings}
          coloured={model.coloured}
          filter={filter}
          running={layout.state === "running"}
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
