// Worktrees over a mock bridge: a new worktree's folder and branch, removing
// one, and opening one in a new window by the vault its handle names.
import { addWorktree, openWorktreeInNewWindow, removeWorktree } from "@src/scm/worktrees";
import { MockBridge } from "@support/mockBridge";
import { answer, scmOver } from "@support/scmWorkspace";

const tree = (path: string, isPrimary = false) => ({ path, branch: isPrimary ? "main" : "topic", commitId: "d".repeat(40), isPrimary, isMissing: false, isLocked: false });
const branch = (name: string, isCurrent = false) => ({ name, isCurrent, isRemote: false, upstream: null, aheadCount: 0, behindCount: 0, commitId: "e".repeat(40) });

beforeEach(() => localStorage.clear());

it.each([
  ["a new branch", ["new:", "draft"], { branch: "draft", createBranch: true }],
  ["an existing branch", ["branch:topic"], { branch: "topic", createBranch: false }],
])("adds a worktree of %s in the folder chosen", async (_, answers, expected) => {
  const bridge = new MockBridge()
    .on("git_branches", () => [branch("main", true), branch("topic")])
    .on("vault_request_access", () => ({ id: "folder-7", displayName: "Draft", location: "/srv/draft" }))
    .on("git_add_worktree", () => [tree("/n", true), tree("/srv/draft")]);
  const { scm } = await scmOver(bridge);
  const running = addWorktree(scm);
  const picker = await answer(scm, answers[0]);
  if (answers.length > 1) await answer(scm, answers[1]);
  await running;
  expect(picker.kind === "pick" && picker.items.map((i) => i.id)).toEqual(["new:", "branch:topic"]);
  expect(bridge.callsOf("git_add_worktree")).toEqual([{ vault: "v1", destination: "folder-7", ...expected }]);
});

it("a cancelled folder adds nothing", async () => {
  const bridge = new MockBridge().on("git_branches", () => [branch("topic")]).on("vault_request_access", () => null);
  const { scm } = await scmOver(bridge);
  const running = addWorktree(scm);
  await answer(scm, "branch:topic");
  await running;
  expect(bridge.callsOf("git_add_worktree")).toEqual([]);
});

it("removes a worktree other than the main one, unforced, after asking", async () => {
  const bridge = new MockBridge().on("git_worktrees", () => [tree("/n", true), tree("/srv/draft")]).on("git_remove_worktree", () => [tree("/n", true)]);
  const { scm } = await scmOver(bridge);
  const running = removeWorktree(scm);
  const picker = await answer(scm, "/srv/draft");
  await answer(scm, true);
  await running;
  expect(picker.kind === "pick" && picker.items.map((i) => i.id)).toEqual(["/srv/draft"]);
  expect(bridge.callsOf("git_remove_worktree")).toEqual([{ vault: "v1", path: "/srv/draft", force: false }]);
});

it("opens a worktree in a new window by its vault id", async () => {
  const bridge = new MockBridge()
    .on("git_worktrees", () => [tree("/n", true), tree("/srv/draft")])
    .on("git_worktree_handle", () => ({ id: "wt-vault", displayName: "draft", location: "/srv/draft" }));
  const { scm } = await scmOver(bridge);
  const running = openWorktreeInNewWindow(scm);
  await answer(scm, "/srv/draft");
  await running;
  expect(bridge.callsOf("git_worktree_handle")).toEqual([{ vault: "v1", path: "/srv/draft" }]);
  expect(bridge.callsOf("window_open_vault")).toEqual([{ vault: "wt-vault" }]);
});
