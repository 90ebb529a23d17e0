// What the knowledge map draws: every note a node (those without links too),
// every pair of linked notes an edge; a node's size follows its links. A
// filter text keeps the notes the search finds for it, with the edges
// between them. Colour groups colour the notes their queries find, the first
// group that finds a note giving its colour. The local graph of a note keeps
// the notes at most `depth` links away from it, whichever way they point.
import type { Edge } from "../links/linkIndex";
import { noteTitle } from "../workspace/noteOrder";
import type { ColourGroup } from "./settings";

export interface MapNode {
  readonly id: string; // the note's path
  readonly label: string;
  readonly links: number; // edges at this node
  readonly colour: string | null;
}

export interface MapModel {
  readonly nodes: readonly MapNode[];
  readonly edges: readonly Edge[];
  readonly coloured: readonly number[]; // per colour group, the nodes it coloured
}

export interface MapInput {
  readonly notes: readonly string[];
  readonly edges: readonly Edge[];
  readonly groups: readonly ColourGroup[];
  // The notes a query finds (the search field's matching).
  find(query: string): ReadonlySet<string>;
  readonly filter?: string;
  readonly around?: { readonly note: string; readonly depth: number };
}

export const MAX_DEPTH = 3;

// The notes within `depth` links of `note`.
export function neighbourhood(note: string, depth: number, edges: readonly Edge[]): Set<string> {
  const next = new Map<string, string[]>();
  const link = (a: string, b: string) => next.set(a, [...(next.get(a) ?? []), b]);
  for (const edge of edges) {
    link(edge.source, edge.target);
    link(edge.target, edge.source);
  }
  const reached = new Set([note]);
  let ring = [note];
  for (let step = 0; step < Math.min(Math.max(1, depth), MAX_DEPTH) && ring.length > 0; step++) {
    const outer: string[] = [];
    for (const at of ring)
      for (const to of next.get(at) ?? [])
        if (!reached.has(to)) {
          reached.add(to);
          outer.push(to);
        }
    ring = outer;
  }
  return reached;
}

export function mapModel(input: MapInput): MapModel {
  let kept = new Set(input.notes);
  if (input.around !== undefined && kept.has(input.around.note))
    kept = neighbourhood(input.around.note, input.around.depth, input.edges);
  const filter = input.filter?.trim() ?? "";
  if (filter !== "") {
    const found = input.find(filter);
    kept = new Set([...kept].filter((path) => found.has(path) || path === input.around?.note));
  }
  const edges = input.edges.filter((e) => kept.has(e.source) && kept.has(e.target));
  const degree = new Map<string, number>();
  for (const edge of edges) {
    degree.set(edge.source, (degree.get(edge.source) ?? 0) + 1);
    degree.set(edge.target, (degree.get(edge.target) ?? 0) + 1);
  }
  const groups = input.groups.map((group) => (group.query.trim() === "" ? new Set<string>() : input.find(group.query)));
  const coloured = input.groups.map(() => 0);
  const nodes = input.notes
    .filter((path) => kept.has(path))
    .map((path): MapNode => {
      const group = groups.findIndex((found) => found.has(path));
      if (group >= 0) coloured[group]++;
      return { id: path, label: noteTitle(path), links: degree.get(path) ?? 0, colour: group >= 0 ? input.groups[group].colour : null };
    });
  return { nodes, edges, coloured };
}
