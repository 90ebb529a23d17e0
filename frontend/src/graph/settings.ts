// The knowledge map's settings, one record per vault under "tarnwick.graph:"
// and the vault id: whether the controls are open, what is shown (labels,
// node size by link count, link width), arrows on links, the forces of the
// layout, the colour groups (a query and a colour each) and the ground. A
// stored value is read field by field: a field missing or of the wrong shape
// takes its default, a number is held within its range, a colour must be
// "#" and six hex digits. The filter text is never stored.
import { localStorageOrNull } from "../window/storage";

export interface ColourGroup {
  readonly query: string;
  readonly colour: string;
}

export interface GraphSettings {
  readonly controls: { readonly open: boolean };
  readonly display: { readonly labels: boolean; readonly sizeByLinks: boolean; readonly linkWidth: number };
  readonly arrows: boolean;
  readonly forces: { readonly repulsion: number; readonly linkDistance: number; readonly gravity: number };
  readonly groups: readonly ColourGroup[];
  readonly ground: string; // "theme": the theme's own, else a colour
}

export const GRAPH_KEY_PREFIX = "tarnwick.graph:";

export const RANGES = {
  linkWidth: [0.5, 6],
  repulsion: [1, 100],
  linkDistance: [10, 300],
  gravity: [0, 2],
} as const;

export const MAX_GROUPS = 12;

export const DEFAULT_GRAPH_SETTINGS: GraphSettings = {
  controls: { open: true },
  display: { labels: true, sizeByLinks: true, linkWidth: 1 },
  arrows: false,
  forces: { repulsion: 40, linkDistance: 80, gravity: 0.5 },
  groups: [],
  ground: "theme",
};

const COLOUR = /^#[0-9a-fA-F]{6}$/;
export const isColour = (value: unknown): value is string => typeof value === "string" && COLOUR.test(value);

const record = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
const flag = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
const within = (value: unknown, [low, high]: readonly [number, number], fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback;

export function graphSettingsFrom(value: unknown): GraphSettings {
  const d = DEFAULT_GRAPH_SETTINGS;
  const stored = record(value);
  const controls = record(stored.controls);
  const display = record(stored.display);
  const forces = record(stored.forces);
  const groups = Array.isArray(stored.groups) ? stored.groups : [];
  return {
    controls: { open: flag(controls.open, d.controls.open) },
    display: {
      labels: flag(display.labels, d.display.labels),
      sizeByLinks: flag(display.sizeByLinks, d.display.sizeByLinks),
      linkWidth: within(display.linkWidth, RANGES.linkWidth, d.display.linkWidth),
    },
    arrows: flag(stored.arrows, d.arrows),
    forces: {
      repulsion: within(forces.repulsion, RANGES.repulsion, d.forces.repulsion),
      linkDistance: within(forces.linkDistance, RANGES.linkDistance, d.forces.linkDistance),
      gravity: within(forces.gravity, RANGES.gravity, d.forces.gravity),
    },
    groups: groups
      .map(record)
      .filter((g) => typeof g.query === "string" && isColour(g.colour))
      .slice(0, MAX_GROUPS)
      .map((g) => ({ query: g.query as string, colour: (g.colour as string).toLowerCase() })),
    ground: isColour(stored.ground) ? stored.ground.toLowerCase() : d.ground,
  };
}

export function readGraphSettings(vault: string, storage: Storage | null = localStorageOrNull()): GraphSettings {
  try {
    return graphSettingsFrom(JSON.parse(storage?.getItem(GRAPH_KEY_PREFIX + vault) ?? "null"));
  } catch {
    return DEFAULT_GRAPH_SETTINGS;
  }
}

export function writeGraphSettings(vault: string, settings: GraphSettings, storage: Storage | null = localStorageOrNull()): void {
  try {
    storage?.setItem(GRAPH_KEY_PREFIX + vault, JSON.stringify(settings));
  } catch {
    // a refused storage keeps what it had
  }
}
