// The repository store: a refresh asks whether the vault is a repository,
// then its status; a changing action shows the status it answers; an older
// answer never replaces a newer one; a failure keeps what is shown.
import { GitError } from "@src/bridge/errors";
import { Repository } from "@src/scm/repository";
import { MockBridge, settle } from "@support/mockBridge";
import { entry, statusOf } from "@support/gitStatus";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

describe("the repository store", () => {
  it("asks git_is_repository, then git_status", async () => {
    const bridge = new MockBridge().on("git_is_repository", () => true).on("git_status", () => statusOf([entry("a.md", "unmodified", "modified")]));
    const repository = new Repository("v", { notify: () => {} });
    await repository.refresh();
    expect(bridge.commands()).toEqual(["git_is_repository", "git_status"]);
    expect(repository.state.get()).toMatchObject({ checked: true, isRepository: true });
    expect(repository.status?.entries.map((e) => e.path)).toEqual(["a.md"]);

    const none = new MockBridge().on("git_is_repository", () => false);
    const plain = new Repository("v", { notify: () => {} });
    await plain.refresh();
    expect(none.commands()).toEqual(["git_is_repository"]);
    expect(plain.state.get()).toMatchObject({ checked: true, isRepository: false, status: null });
  });

  it("shows the status an action answers, and drops a refresh that started before it", async () => {
    const slow = deferred<unknown>();
    new MockBridge()
      .on("git_is_repository", () => true)
      .on("git_status", () => slow.promise)
      .on("git_stage", () => statusOf([entry("a.md", "modified", "unmodified")]));
    const repository = new Repository("v", { notify: () => {} });
    const refreshing = repository.refresh();
    await settle();
    await repository.change("git_stage", { vault: "v", paths: ["a.md"] });
    slow.resolve(statusOf([entry("a.md", "unmodified", "modified")]));
    await refreshing;
    expect(repository.status?.entries[0].staged).toBe("modified");
  });

  it("keeps the status shown when an action fails, and says why in the code's sentence", async () => {
    const notices: string[] = [];
    new MockBridge()
      .on("git_is_repository", () => true)
      .on("git_status", () => statusOf([entry("a.md", "unmodified", "modified")]))
      .failing("git_stage", { code: "repositoryIsLocked", message: "index.lock exists" })
      .failing("git_unstage", { code: "someNewCode", message: "Something the page does not know." });
    const repository = new Repository("v", { notify: (_, text) => notices.push(text) });
    await repository.refresh();
    const shown = repository.status;
    expect(await repository.change("git_stage", { vault: "v", paths: ["a.md"] })).toBeNull();
    await repository.change("git_unstage", { vault: "v", paths: ["a.md"] });
    expect(repository.status).toBe(shown);
    expect(notices).toEqual(["Another Git operation is running in this repository. Try again when it has finished.", "Something the page does not know."]);
    await expect(repository.changeOrThrow("git_stage", { vault: "v", paths: ["a.md"] })).rejects.toBeInstanceOf(GitError);
  });

  it("a vault that stopped being a repository shows as none", async () => {
    new MockBridge().on("git_is_repository", () => true).failing("git_status", { code: "notARepository", message: "gone" });
    const repository = new Repository("v", { notify: () => {} });
    await repository.refresh();
    expect(repository.state.get()).toMatchObject({ isRepository: false, status: null });
  });
});
