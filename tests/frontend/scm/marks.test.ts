// @vitest-environment node
// The library's Git marks, the ignore patterns of a choice, and the
// repositories on the code-hosting service read from remote addresses.
import { ignorePatterns } from "@src/scm/actions";
import { decorationsOf } from "@src/scm/decorations";
import { hostedRepository } from "@src/scm/hosting";
import { entry, statusOf } from "@support/gitStatus";

describe("the library's Git marks", () => {
  const mark = decorationsOf(
    statusOf([
      entry("notes/a.md", "modified", "unmodified"),
      entry("notes/deep/b.md", "unmodified", "deleted"),
      entry("notes/deep/c.md", "unmodified", "untracked"),
      entry("new.md", "added", "modified"),
      entry("war.md", "unmodified", "conflicted"),
    ]),
  );
  it.each([
    ["a staged change", "notes/a.md", { letter: "M", tone: "modified" }],
    ["a working change over a staged one", "new.md", { letter: "M", tone: "modified" }],
    ["an untracked file", "notes/deep/c.md", { letter: "U", tone: "untracked" }],
    ["a conflict", "war.md", { letter: "!", tone: "conflicted" }],
    ["a folder takes its weightiest change", "notes/deep", { letter: "•", tone: "deleted" }],
    ["and so do the folders above it", "notes", { letter: "•", tone: "deleted" }],
    ["an unchanged file", "other.md", null],
    ["a folder whose name only starts the same", "note", null],
  ])("%s", (_, path, expected) => {
    expect(mark(path)).toEqual(expected);
  });
});

it("ignores a folder with a final /, a file as it is", () => {
  expect(ignorePatterns(["a.md", "x/b.md"], ["drafts", "old/"])).toEqual(["drafts/", "old/", "a.md", "x/b.md"]);
});

describe("repositories on the code-hosting service", () => {
  it.each([
    ["https://github.com/ada/notes.git", { owner: "ada", repo: "notes" }],
    ["https://github.com/ada/notes", { owner: "ada", repo: "notes" }],
    ["git@github.com:ada/notes.git", { owner: "ada", repo: "notes" }],
    ["ssh://git@github.com/ada/notes.git", { owner: "ada", repo: "notes" }],
    ["https://gitlab.com/ada/notes.git", null],
    ["/srv/git/notes.git", null],
    ["https://github.com/ada", null],
    [null, null],
  ])("%s", (url, expected) => {
    expect(hostedRepository(url)).toEqual(expected);
  });
});
