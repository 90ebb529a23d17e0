// @vitest-environment node
// Commit messages as text: the editor tab's template for each kind of
// change, the accepted message without its "#" lines, the sign-off, and the
// line-length warnings.
import { acceptedMessage, commitTemplate, lineWarnings, signedOff, templateChanges } from "@src/scm/commit/message";
import { entry, statusOf } from "@support/gitStatus";

describe("the message editor's template", () => {
  it("lists each staged change by its kind, a rename as old -> new", () => {
    const changes = [
      { kind: "added", path: "new.md", originalPath: null },
      { kind: "modified", path: "notes/a.md", originalPath: null },
      { kind: "deleted", path: "gone.md", originalPath: null },
      { kind: "renamed", path: "b.md", originalPath: "a.md" },
      { kind: "typechange", path: "link.md", originalPath: null },
    ];
    expect(commitTemplate("main", changes)).toBe(
      [
        "",
        "# Please enter the commit message for your changes. Lines starting",
        "# with '#' will be ignored, and an empty message aborts the commit.",
        "#",
        "# On branch main",
        "# Changes to be committed:",
        "# new file: new.md",
        "# modified: notes/a.md",
        "# deleted: gone.md",
        "# renamed: a.md -> b.md",
        "# typechange: link.md",
        "#",
      ].join("\n"),
    );
    expect(commitTemplate(null, []).split("\n")[4]).toBe("# On branch HEAD");
  });

  it("covers the staged changes, or every change for a commit of all", () => {
    const status = statusOf([
      entry("staged.md", "modified", "modified"),
      entry("work.md", "unmodified", "deleted"),
      entry("new.md", "unmodified", "untracked"),
      entry("moved.md", "renamed", "unmodified", { originalPath: "old.md" }),
    ]);
    expect(templateChanges(status, false).map((c) => `${c.kind} ${c.path}`)).toEqual(["modified staged.md", "renamed moved.md"]);
    expect(templateChanges(status, true).map((c) => `${c.kind} ${c.path}`)).toEqual(["modified staged.md", "deleted work.md", "added new.md", "renamed moved.md"]);
  });
});

describe("the accepted message", () => {
  it.each([
    ["comment lines dropped, the rest trimmed", "\nFix the index\n# a comment\n\nMore words\n#\n", "Fix the index\n\nMore words"],
    ["a # inside a line stays", "Issue #12 closed\n", "Issue #12 closed"],
    ["a line with a blank before # stays", " # kept\n", "# kept"],
    ["only comments", "# one\n#two\n", ""],
  ])("%s", (_, text, message) => {
    expect(acceptedMessage(text)).toBe(message);
  });
});

describe("signing off", () => {
  it.each([
    ["name and address", { name: "Ada Lovelace", email: "ada@example.com" }, "Fix\n\nSigned-off-by: Ada Lovelace <ada@example.com>"],
    ["no name", { name: null, email: "ada@example.com" }, "Fix"],
    ["no address", { name: "Ada", email: null }, "Fix"],
    ["a blank name", { name: "  ", email: "ada@example.com" }, "Fix"],
  ])("%s", (_, identity, message) => {
    expect(signedOff("Fix", identity)).toBe(message);
  });
});

describe("line-length warnings", () => {
  it("measures the subject against its limit and the other lines against theirs", () => {
    const message = `${"s".repeat(51)}\n\n${"b".repeat(72)}\n${"c".repeat(73)}\n# ${"x".repeat(90)}`;
    expect(lineWarnings(message, 50, 72)).toEqual([
      { line: 1, length: 51, limit: 50 },
      { line: 4, length: 73, limit: 72 },
    ]);
    expect(lineWarnings("Short\n\nbody", 50, 72)).toEqual([]);
  });
});
