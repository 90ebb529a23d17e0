// The knowledge map's model and settings: every note a node, orphans too;
// edges between linked notes; the filter; colour groups, the first match
// winning; the local graph at each depth; settings read field by field.
import { LinkIndex } from "@src/links/linkIndex";
import { SearchIndex } from "@src/search/searchIndex";
import { type MapInput, mapModel, neighbourhood } from "@src/graph/model";
import { DEFAULT_GRAPH_SETTINGS, GRAPH_KEY_PREFIX, graphSettingsFrom, readGraphSettings, writeGraphSettings } from "@src/graph/settings";

// A chain a → b → c → d, e linking to a, and an orphan.
const VAULT: Record<string, string> = {
  "a.md": "[[b]] river",
  "b.md": "[[c]] stone",
  "c.md": "[[d]] river stone",
  "d.md": "end",
  "e.md": "[[a]] and [[a|again]] and [[missing]]",
  "orphan.md": "alone river",
};

function inputOf(extra: Partial<MapInput> = {}): MapInput {
  const links = new LinkIndex();
  const search = new SearchIndex();
  for (const [path, text] of Object.entries(VAULT)) {
    links.set(path, text);
    search.set({ path, text, modifiedAt: 0 });
  }
  return {
    notes: Object.keys(VAULT),
    edges: links.edges(),
    groups: [],
    find: (query) => new Set(search.search(query).hits.map((h) => h.path)),
    ...extra,
  };
}

const ids = (input: MapInput) => mapModel(input).nodes.map((n) => n.id);

describe("the map's model", () => {
  it("has a node per note, orphans too, and an edge per linked pair with its link count", () => {
    const model = mapModel(inputOf());
    expect(model.nodes.map((n) => [n.id, n.links])).toEqual([
      ["a.md", 2],
      ["b.md", 2],
      ["c.md", 2],
      ["d.md", 1],
      ["e.md", 1],
      ["orphan.md", 0],
    ]);
    expect(model.edges).toHaveLength(4);
    expect(model.edges.find((e) => e.source === "e.md")).toEqual({ source: "e.md", target: "a.md", count: 2 });
  });

  it.each([
    ["river", ["a.md", "c.md", "orphan.md"], 0],
    ["stone", ["b.md", "c.md"], 1],
    ["nothing such", [], 0],
    ["  ", ["a.md", "b.md", "c.md", "d.md", "e.md", "orphan.md"], 4],
  ])("the filter %j keeps %j with the edges between them", (filter, kept, edges) => {
    const model = mapModel(inputOf({ filter }));
    expect(model.nodes.map((n) => n.id)).toEqual(kept);
    expect(model.edges).toHaveLength(edges);
  });

  it("colours each note by the first group whose query finds it, and counts them", () => {
    const model = mapModel(
      inputOf({
        groups: [
          { query: "river", colour: "#ff0000" },
          { query: "stone", colour: "#00ff00" },
          { query: "", colour: "#0000ff" },
        ],
      }),
    );
    expect(Object.fromEntries(model.nodes.map((n) => [n.id, n.colour]))).toEqual({
      "a.md": "#ff0000",
      "b.md": "#00ff00",
      "c.md": "#ff0000",
      "d.md": null,
      "e.md": null,
      "orphan.md": "#ff0000",
    });
    expect(model.coloured).toEqual([3, 1, 0]);
  });

  it.each([
    [1, ["a.md", "b.md", "e.md"]],
    [2, ["a.md", "b.md", "c.md", "e.md"]],
    [3, ["a.md", "b.md", "c.md", "d.md", "e.md"]],
    [9, ["a.md", "b.md", "c.md", "d.md", "e.md"]],
  ])("the local graph of a.md at depth %i", (depth, expected) => {
    expect(ids(inputOf({ around: { note: "a.md", depth } }))).toEqual(expected);
    expect([...neighbourhood("a.md", depth, inputOf().edges)].sort()).toEqual(expected);
  });

  it("the local graph of an orphan is the orphan; a filter keeps the centre", () => {
    expect(ids(inputOf({ around: { note: "orphan.md", depth: 3 } }))).toEqual(["orphan.md"]);
    expect(ids(inputOf({ around: { note: "a.md", depth: 2 }, filter: "stone" }))).toEqual(["a.md", "b.md", "c.md"]);
  });
});

describe("the map's settings", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["nothing stored", undefined, DEFAULT_GRAPH_SETTINGS],
    ["not JSON", "{oops", DEFAULT_GRAPH_SETTINGS],
    ["a list", "[1,2]", DEFAULT_GRAPH_SETTINGS],
    [
      "fields of the wrong shape take their defaults, the others stay",
      JSON.stringify({ display: { labels: "yes", sizeByLinks: false, linkWidth: "3" }, arrows: true, forces: null, ground: "red" }),
      { ...DEFAULT_GRAPH_SETTINGS, display: { ...DEFAULT_GRAPH_SETTINGS.display, sizeByLinks: false }, arrows: true },
    ],
    [
      "numbers held within their ranges",
      JSON.stringify({ display: { linkWidth: 99 }, forces: { repulsion: -5, linkDistance: 1e9, gravity: 0.5 } }),
      { ...DEFAULT_GRAPH_SETTINGS, display: { ...DEFAULT_GRAPH_SETTINGS.display, linkWidth: 6 }, forces: { repulsion: 1, linkDistance: 300, gravity: 0.5 } },
    ],
    [
      "groups without a text query or a colour left out; colours and ground in lower case",
      JSON.stringify({
        groups: [{ query: "a", colour: "#AABBCC" }, { query: 1, colour: "#000000" }, { query: "b", colour: "red" }, { query: "c", colour: "#123456", extra: 1 }, "x"],
        ground: "#FFEEDD",
      }),
      { ...DEFAULT_GRAPH_SETTINGS, groups: [{ query: "a", colour: "#aabbcc" }, { query: "c", colour: "#123456" }], ground: "#ffeedd" },
    ],
  ])("%s", (_, stored, expected) => {
    if (stored !== undefined) localStorage.setItem(`${GRAPH_KEY_PREFIX}v1`, stored);
    expect(readGraphSettings("v1")).toEqual(expected);
  });

  it("keeps each vault's settings under its own key, and what is written reads back", () => {
    const mine = { ...DEFAULT_GRAPH_SETTINGS, arrows: true, groups: [{ query: "river", colour: "#336699" }] };
    writeGraphSettings("v1", mine);
    expect(localStorage.getItem("tarnwick.graph:v1")).not.toBeNull();
    expect(readGraphSettings("v1")).toEqual(mine);
    expect(readGraphSettings("v2")).toEqual(DEFAULT_GRAPH_SETTINGS);
    expect(graphSettingsFrom({ groups: Array.from({ length: 20 }, () => ({ query: "q", colour: "#000000" })) }).groups).toHaveLength(12);
  });
});
