// @vitest-environment node
// The history graph: lanes of merge fixtures drawn as rows, and the
// reference list of the "auto" filter.
import { type GraphCommit, graphLanes } from "@src/scm/graph/lanes";
import { autoRefs, historyRefs } from "@src/scm/graph/refs";

const c = (id: string, ...parentIds: string[]): GraphCommit => ({ id, parentIds });

// A row as text: the node's lane, then the lines out of it and past it.
function drawn(commits: GraphCommit[]): string[] {
  return graphLanes(commits).map((row, i) => {
    const out = row.outgoing.map((l) => `${l.from}>${l.to}`).join(",");
    const by = row.through.map((l) => l.from).join(",");
    const into = row.incoming.map((l) => `${l.from}>${l.to}`).join(",");
    return `${commits[i].id}@${row.lane} in[${into}] out[${out}] by[${by}]`;
  });
}

describe("graph lanes", () => {
  it.each([
    ["a straight line", [c("c", "b"), c("b", "a"), c("a")], ["c@0 in[] out[0>0] by[]", "b@0 in[0>0] out[0>0] by[]", "a@0 in[0>0] out[] by[]"]],
    [
      "a merge of a side branch",
      // m merges s into b; s and b both come from a.
      [c("m", "b", "s"), c("s", "a"), c("b", "a"), c("a")],
      ["m@0 in[] out[0>0,0>1] by[]", "s@1 in[1>1] out[1>1] by[0]", "b@0 in[0>0] out[0>1] by[1]", "a@1 in[1>1] out[] by[]"],
    ],
    [
      "two branch tips and a merge below them",
      [c("x", "m"), c("y", "b"), c("m", "a", "b"), c("b", "a"), c("a")],
      ["x@0 in[] out[0>0] by[]", "y@1 in[] out[1>1] by[0]", "m@0 in[0>0] out[0>0,0>1] by[1]", "b@1 in[1>1] out[1>0] by[0]", "a@0 in[0>0] out[] by[]"],
    ],
    [
      "an octopus merge",
      [c("o", "a", "b", "d"), c("d", "r"), c("b", "r"), c("a", "r"), c("r")],
      ["o@0 in[] out[0>0,0>1,0>2] by[]", "d@2 in[2>2] out[2>2] by[0,1]", "b@1 in[1>1] out[1>2] by[0,2]", "a@0 in[0>0] out[0>2] by[2]", "r@2 in[2>2] out[] by[]"],
    ],
    [
      "a freed lane taken again by a new tip",
      [c("p", "q"), c("q"), c("t", "u"), c("u")],
      ["p@0 in[] out[0>0] by[]", "q@0 in[0>0] out[] by[]", "t@0 in[] out[0>0] by[]", "u@0 in[0>0] out[] by[]"],
    ],
    ["a parent not yet loaded runs to the bottom", [c("h", "g")], ["h@0 in[] out[0>0] by[]"]],
  ])("%s", (_, commits, rows) => {
    expect(drawn(commits)).toEqual(rows);
  });

  it("keeps a lane's colour from where it starts; a merge's second line gets its own", () => {
    const rows = graphLanes([c("m", "b", "s"), c("s", "a"), c("b", "a"), c("a")]);
    expect(rows.map((r) => r.color)).toEqual([0, 1, 0, 1]);
    expect(rows[0].outgoing.map((l) => l.color)).toEqual([0, 1]);
  });
});

describe("the references of the graph's filter", () => {
  const status = { branch: "feature", isDetachedHead: false, upstream: "origin/feature" };
  it.each([
    ["a branch with its upstream and a base", status, "origin/main", ["refs/heads/feature", "refs/remotes/origin/feature", "refs/remotes/origin/main"]],
    ["the base is the upstream", { ...status, upstream: "origin/main" }, "origin/main", ["refs/heads/feature", "refs/remotes/origin/main"]],
    ["no upstream, no base", { ...status, upstream: null }, null, ["refs/heads/feature"]],
    ["a detached HEAD", { branch: "abc1234", isDetachedHead: true, upstream: null }, "origin/main", ["HEAD", "refs/remotes/origin/main"]],
  ])("auto: %s", (_, s, base, refs) => {
    expect(autoRefs(s, base)).toEqual(refs);
    expect(historyRefs("auto", s, base)).toEqual(refs);
  });

  it("all sends no list; chosen references go as they are", () => {
    expect(historyRefs("all", status, null)).toBeNull();
    expect(historyRefs(["refs/tags/v1", "refs/heads/main"], status, null)).toEqual(["refs/tags/v1", "refs/heads/main"]);
  });
});
