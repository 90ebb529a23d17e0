// @vitest-environment node
// The change list: one status grouped and sorted under every setting, and
// the tree with and without folded folders.
import { type GroupOptions, changeTree, groupChanges, type TreeNode } from "@src/scm/changes";
import { entry, statusOf } from "@support/gitStatus";

const FIXTURE = statusOf([
  entry("notes/b.md", "modified", "unmodified"),
  entry("Zeta.md", "unmodified", "modified"),
  entry("notes/a.md", "added", "modified"),
  entry("ideas/new 10.md", "unmodified", "untracked"),
  entry("ideas/new 9.md", "unmodified", "untracked"),
  entry("moved.md", "renamed", "unmodified", { originalPath: "old.md" }),
  entry("gone.md", "unmodified", "deleted"),
  entry("both.md", "unmodified", "conflicted", { conflict: "bothModified" }),
]);

const shown = (options: GroupOptions, status = FIXTURE) =>
  groupChanges(status, options).map((g) => [g.id, g.rows.map((r) => `${r.letter} ${r.path}`)]);

describe("grouping and sorting the changes", () => {
  const base: GroupOptions = { untracked: "mixed", alwaysShowStaged: false, sort: "path" };
  it.each([
    [
      "by path, untracked mixed in",
      base,
      [
        ["conflicts", ["! both.md"]],
        ["staged", ["R moved.md", "A notes/a.md", "M notes/b.md"]],
        ["changes", ["D gone.md", "U ideas/new 9.md", "U ideas/new 10.md", "M notes/a.md", "M Zeta.md"]],
      ],
    ],
    [
      "by name",
      { ...base, sort: "name" },
      [
        ["conflicts", ["! both.md"]],
        ["staged", ["A notes/a.md", "M notes/b.md", "R moved.md"]],
        ["changes", ["M notes/a.md", "D gone.md", "U ideas/new 9.md", "U ideas/new 10.md", "M Zeta.md"]],
      ],
    ],
    [
      "by status",
      { ...base, sort: "status" },
      [
        ["conflicts", ["! both.md"]],
        ["staged", ["A notes/a.md", "M notes/b.md", "R moved.md"]],
        ["changes", ["M notes/a.md", "M Zeta.md", "D gone.md", "U ideas/new 9.md", "U ideas/new 10.md"]],
      ],
    ],
    [
      "untracked in a group of their own",
      { ...base, untracked: "separate" },
      [
        ["conflicts", ["! both.md"]],
        ["staged", ["R moved.md", "A notes/a.md", "M notes/b.md"]],
        ["changes", ["D gone.md", "M notes/a.md", "M Zeta.md"]],
        ["untracked", ["U ideas/new 9.md", "U ideas/new 10.md"]],
      ],
    ],
    [
      "untracked hidden",
      { ...base, untracked: "hidden" },
      [
        ["conflicts", ["! both.md"]],
        ["staged", ["R moved.md", "A notes/a.md", "M notes/b.md"]],
        ["changes", ["D gone.md", "M notes/a.md", "M Zeta.md"]],
      ],
    ],
  ] as [string, GroupOptions, unknown][])("%s", (_, options, expected) => {
    expect(shown(options)).toEqual(expected);
  });

  it("shows an empty staged group only when the setting asks", () => {
    const unstaged = statusOf([entry("a.md", "unmodified", "modified")]);
    expect(shown(base, unstaged)).toEqual([["changes", ["M a.md"]]]);
    expect(shown({ ...base, alwaysShowStaged: true }, unstaged)).toEqual([["staged", []], ["changes", ["M a.md"]]]);
    expect(shown(base, statusOf([]))).toEqual([]);
  });

  it("keeps a rename's old path with its row", () => {
    const staged = groupChanges(FIXTURE, base).find((g) => g.id === "staged");
    expect(staged?.rows.find((r) => r.path === "moved.md")?.originalPath).toBe("old.md");
  });
});

function drawn(nodes: readonly TreeNode[], depth = 0): string[] {
  return nodes.flatMap((node) =>
    node.kind === "file"
      ? [`${"  ".repeat(depth)}${node.row.letter} ${node.row.path.slice(node.row.path.lastIndexOf("/") + 1)}`]
      : [`${"  ".repeat(depth)}${node.name}/`, ...drawn(node.children, depth + 1)],
  );
}

describe("the change tree", () => {
  const rows = groupChanges(
    statusOf([
      entry("journal/2024/may/1.md", "unmodified", "modified"),
      entry("journal/2024/may/2.md", "unmodified", "deleted"),
      entry("journal/2024/june/1.md", "unmodified", "modified"),
      entry("deep/er/still/x.md", "unmodified", "untracked"),
      entry("deep/y.md", "unmodified", "modified"),
      entry("top.md", "unmodified", "modified"),
    ]),
    { untracked: "mixed", alwaysShowStaged: false, sort: "path" },
  )[0].rows;

  it.each([
    [
      "folded",
      true,
      ["deep/", "  er/still/", "    U x.md", "  M y.md", "journal/2024/", "  june/", "    M 1.md", "  may/", "    M 1.md", "    D 2.md", "M top.md"],
    ],
    [
      "unfolded",
      false,
      ["deep/", "  er/", "    still/", "      U x.md", "  M y.md", "journal/", "  2024/", "    june/", "      M 1.md", "    may/", "      M 1.md", "      D 2.md", "M top.md"],
    ],
  ])("%s", (_, compact, expected) => {
    expect(drawn(changeTree(rows, "path", compact))).toEqual(expected);
  });

  it("a folded row names the deepest folder's path", () => {
    const tree = changeTree(rows, "path", true);
    const deep = tree[0];
    expect(deep.kind === "folder" && deep.children[0].kind === "folder" ? deep.children[0].path : null).toBe("deep/er/still");
  });
});
