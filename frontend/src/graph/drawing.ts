// The map on the page: Cytoscape, loaded on first use, draws the model; the
// force layout runs in its worker until it settles or is stopped, the nodes
// moved to the places it reports as it goes (a large map: where it starts
// and where it settles), and keeping their places from one model to the
// next. A new graph gets a drawing of its own, its elements added a slice at
// a time in one batch while its layout already runs, so the page stays free
// to answer while tens of thousands of elements come in, and draws them once;
// a large map's nodes are moved to new places in slices too. Colours come from the theme (read from the page's
// custom properties) unless a colour group gives a node its own; on a ground
// of its own, labels take the ink that reads on it.
import type { Core, ElementDefinition, StylesheetJson } from "cytoscape";
import { trace } from "../diagnostics";
import type { Forces } from "./forces";
import { type LayoutHandle, type Where, startLayout } from "./layoutClient";
import type { MapModel } from "./model";
import type { GraphSettings } from "./settings";
import { type SlicedWork, inSlices } from "./slices";

export interface MapDrawing {
  // Draws the model; false when only its colours changed (no new layout).
  show(model: MapModel, settings: GraphSettings, centre: string | null): boolean;
  restyle(settings: GraphSettings): void;
  layout(forces: Forces): void;
  stop(): void;
  destroy(): void;
}

export interface MapEvents {
  open(path: string): void;
  // The layout's places so far, after `steps` steps.
  progress(steps: number): void;
  laidOut(ms: number, nodes: number, steps: number, where: Where): void;
  failed(reason: string): void;
}

// One seed for every layout, so a map lays out the same way each time.
const SEED = 1;
// How many times the cost of drawing the places a layout reported the page
// waits before it asks for the next ones.
const DRAW_PAUSE = 3;
// Maps of more nodes than this show their layout's steps as it runs, and its
// places when settled; the pause between the steps' reports.
const LIVE_NODES = 3000;
const LARGE_PAUSE_MS = 500;
// The room kept around the map when it is fitted to the view, in pixels, and
// around each node's centre for the node and its label.
const FIT_PADDING = 30;
const NODE_MARGIN = 24;

function themeColour(element: Element, name: string, fallback: string): string {
  return getComputedStyle(element).getPropertyValue(name).trim() || fallback;
}

// Whether a "#rrggbb" colour is dark.
function isDark(colour: string): boolean {
  const value = Number.parseInt(colour.slice(1), 16);
  const [r, g, b] = [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b < 128;
}

function stylesheet(element: Element, settings: GraphSettings): StylesheetJson {
  const accent = themeColour(element, "--tw-accent", "#3b6e8f");
  const line = themeColour(element, "--tw-muted", "#9a9aa2");
  const ink = settings.ground === "theme" ? themeColour(element, "--tw-ink", "#1d1d1f") : isDark(settings.ground) ? "#ececef" : "#1d1d1f";
  const { labels, sizeByLinks, linkWidth } = settings.display;
  return [
    {
      selector: "node",
      style: {
        "background-color": "data(colour)",
        width: sizeByLinks ? "data(size)" : 10,
        height: sizeByLinks ? "data(size)" : 10,
        label: labels ? "data(label)" : "",
        color: ink,
        "font-size": 10,
        "text-valign": "bottom",
        "text-margin-y": 3,
        "min-zoomed-font-size": 7,
      },
    },
    { selector: "node.tw-centre", style: { "border-width": 3, "border-color": ink } },
    {
      selector: "edge",
      style: {
        width: linkWidth,
        "line-color": line,
        opacity: 0.6,
        "curve-style": settings.arrows ? "straight" : "haystack",
        "target-arrow-shape": settings.arrows ? "triangle" : "none",
        "target-arrow-color": line,
        "arrow-scale": 0.8,
      },
    },
    { selector: ".tw-faded", style: { opacity: 0.12 } },
    { selector: "node.tw-lit", style: { "border-width": 2, "border-color": ink } },
    { selector: "edge.tw-lit", style: { "line-color": accent, "target-arrow-color": accent, opacity: 1 } },
  ];
}

// Every node carries its colour: its group's, else the theme's accent; and
// its place, where it has one.
function elementsOf(model: MapModel, accent: string, places: ReadonlyMap<string, { x: number; y: number }>): ElementDefinition[] {
  const nodes = model.nodes.map(
    (node): ElementDefinition => ({
      group: "nodes",
      data: { id: node.id, label: node.label, size: 8 + 4 * Math.sqrt(node.links), colour: node.colour ?? accent },
      position: places.get(node.id),
    }),
  );
  const edges = model.edges.map(
    (edge, i): ElementDefinition => ({ group: "edges", data: { id: `e${i}`, source: edge.source, target: edge.target, count: edge.count } }),
  );
  return [...nodes, ...edges];
}

// The nodes by number and the links as pairs of node numbers, as the layout
// takes them.
function graphOf(model: MapModel): { ids: string[]; ends: Int32Array } {
  const ids = model.nodes.map((node) => node.id);
  const index = new Map<string, number>();
  ids.forEach((id, i) => void index.set(id, i));
  const ends = new Int32Array(2 * model.edges.length);
  model.edges.forEach((edge, e) => {
    ends[2 * e] = index.get(edge.source) as number;
    ends[2 * e + 1] = index.get(edge.target) as number;
  });
  return { ids, ends };
}

// What the drawing shows, for telling a new graph from new colours.
function signatureOf(model: MapModel, centre: string | null): string {
  return [centre ?? "", model.nodes.map((n) => n.id).join("\n"), model.edges.map((e) => `${e.source}\n${e.target}`).join("\n")].join("\u0000");
}

export async function drawMap(element: HTMLElement, events: MapEvents): Promise<MapDrawing> {
  const { default: cytoscape } = await import("cytoscape");
  // Cytoscape empties the element it draws in when it goes: it gets one of
  // its own, beside what the page shows over the map.
  const host = document.createElement("div");
  host.className = "tw-map-drawing";
  element.append(host);
  const places = new Map<string, { x: number; y: number }>();
  let running: LayoutHandle | null = null;
  let current: GraphSettings | null = null;
  let signature = "";
  let graph: { ids: string[]; ends: Int32Array } = { ids: [], ends: new Int32Array() };
  let definitions: ElementDefinition[] = [];
  // The elements still coming in, and the places reported meanwhile.
  let adding: SlicedWork | null = null;
  let waiting: { x: Float64Array; y: Float64Array; done: () => void } | null = null;
  let moving: SlicedWork | null = null;

  const made = (): Core => {
    const core = cytoscape({ container: host, elements: [], minZoom: 0.02, maxZoom: 4, boxSelectionEnabled: false });
    core.on("tap", "node", (event) => events.open(event.target.id()));
    core.on("render", () => trace("map.render", { at: performance.now() }));
    core.on("mouseover", "node", (event) => {
      const near = event.target.closedNeighborhood();
      core.batch(() => {
        core.elements().not(near).addClass("tw-faded");
        near.addClass("tw-lit");
      });
    });
    core.on("mouseout", "node", () => core.batch(() => core.elements().removeClass("tw-faded tw-lit")));
    return core;
  };
  let cy = made();

  // Work on the drawing over many items in one batch, drawn once at its end.
  const batched = (what: string, count: number, each: (from: number, to: number) => void, done: () => void): SlicedWork => {
    const core = cy;
    const started = performance.now();
    core.startBatch();
    const work = inSlices(count, each, () => {
      const ending = performance.now();
      core.endBatch();
      const ended = performance.now();
      done();
      trace("map.batch", { what, items: count, ms: ended - started, endMs: ended - ending, doneMs: performance.now() - ended });
    });
    return {
      cancel: () => {
        if (work.finished) return;
        work.cancel();
        if (!core.destroyed()) core.endBatch();
      },
      get finished() {
        return work.finished;
      },
    };
  };

  // Moves the nodes to the places (once they are all in), then `done`.
  const put = (x: Float64Array, y: Float64Array, done: () => void) => {
    const { ids } = graph;
    for (let i = 0; i < ids.length; i++) places.set(ids[i], { x: x[i], y: y[i] });
    if (adding !== null) {
      waiting = { x, y, done };
      return;
    }
    moving?.cancel();
    const nodes = ids.map((id) => cy.getElementById(id));
    moving = batched(
      "places",
      nodes.length,
      (from, to) => {
        for (let i = from; i < to; i++) nodes[i].position({ x: x[i], y: y[i] });
      },
      () => {
        moving = null;
        done();
      },
    );
    // Work that fitted in its first slice is done already.
    if (moving.finished) moving = null;
  };

  // Fits the view to the nodes at these places. Cytoscape's own fit
  // measures every label and link for the bounds, which takes seconds on a
  // map of thousands of notes; the places and a margin for a node and its
  // label are enough.
  const fit = (x: Float64Array, y: Float64Array) => {
    const [width, height] = [cy.width(), cy.height()];
    if (x.length === 0 || width === 0 || height === 0) return;
    let [left, top, right, bottom] = [Infinity, Infinity, -Infinity, -Infinity];
    for (let i = 0; i < x.length; i++) {
      left = Math.min(left, x[i]);
      right = Math.max(right, x[i]);
      top = Math.min(top, y[i]);
      bottom = Math.max(bottom, y[i]);
    }
    const within = (value: number) => Math.min(cy.maxZoom(), Math.max(cy.minZoom(), value));
    const zoom = within(Math.min((width - 2 * FIT_PADDING) / (right - left + 2 * NODE_MARGIN), (height - 2 * FIT_PADDING) / (bottom - top + 2 * NODE_MARGIN)));
    cy.viewport({ zoom, pan: { x: (width - zoom * (left + right)) / 2, y: (height - zoom * (top + bottom)) / 2 } });
  };

  const stop = () => {
    running?.stop();
    running = null;
  };
  const layout = (forces: Forces) => {
    stop();
    const { ids, ends } = graph;
    const start = new Float64Array(2 * ids.length).fill(Number.NaN);
    ids.forEach((id, i) => {
      const at = places.get(id);
      if (at === undefined) return;
      start[2 * i] = at.x;
      start[2 * i + 1] = at.y;
    });
    let fitted = false;
    const handle: LayoutHandle = startLayout(
      { count: ids.length, links: ends, forces, places: start, seed: SEED },
      {
        progress: (x, y, steps) => {
          events.progress(steps);
          // A large map is drawn where it starts and once settled only:
          // moving thousands of nodes costs the page seconds each time.
          if (fitted && ids.length > LIVE_NODES) {
            setTimeout(() => {
              if (running === handle) handle.drawn();
            }, LARGE_PAUSE_MS);
            return;
          }
          put(x, y, () => {
            const started = performance.now();
            if (!fitted) fit(x, y);
            fitted = true;
            // The next places once this frame is drawn, and after a pause
            // of a few times what drawing them took: a large map spends
            // most of its time answering the person, not redrawing.
            requestAnimationFrame(() =>
              setTimeout(() => {
                if (running === handle) handle.drawn();
              }, DRAW_PAUSE * (performance.now() - started)),
            );
          });
        },
        settled: (x, y, steps, ms, where) => {
          running = null;
          put(x, y, () => {
            fit(x, y);
            events.laidOut(ms, ids.length, steps, where);
          });
        },
        failed: (reason) => {
          running = null;
          events.failed(reason);
        },
      },
    );
    running = handle;
  };

  return {
    show(model, settings, centre) {
      const drawn = signatureOf(model, centre);
      const accent = themeColour(element, "--tw-accent", "#3b6e8f");
      if (drawn === signature) {
        // The same notes and links: only the colours may have changed,
        // those of nodes still to come in too.
        cy.batch(() => {
          model.nodes.forEach((node, i) => {
            const colour = node.colour ?? accent;
            (definitions[i].data as { colour: string }).colour = colour;
            cy.getElementById(node.id).data("colour", colour);
          });
        });
        return false;
      }
      signature = drawn;
      stop();
      adding?.cancel();
      moving?.cancel();
      adding = moving = waiting = null;
      current = settings;
      // A new drawing: taking tens of thousands of elements out of the old
      // one one by one would cost more than making it again.
      cy.destroy();
      cy = made();
      cy.style(stylesheet(element, settings));
      graph = graphOf(model);
      definitions = elementsOf(model, accent, places);
      layout(settings.forces);
      const added = definitions;
      adding = batched(
        "elements",
        added.length,
        (from, to) => void cy.add(added.slice(from, to)),
        () => {
          adding = null;
          if (centre !== null) cy.getElementById(centre).addClass("tw-centre");
          const reported = waiting;
          waiting = null;
          if (reported !== null) put(reported.x, reported.y, reported.done);
        },
      );
      if (adding.finished) adding = null;
      return true;
    },
    restyle(settings) {
      if (current === settings) return;
      current = settings;
      cy.style(stylesheet(element, settings));
    },
    layout,
    stop,
    destroy() {
      stop();
      adding?.cancel();
      moving?.cancel();
      cy.destroy();
      host.remove();
    },
  };
}
