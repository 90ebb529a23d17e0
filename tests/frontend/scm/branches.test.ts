// Branches over a mock bridge: a checkout refused over local changes and
// what each answer then sends (stash and check out again, check out anyway,
// nothing); deleting with the second question after "not fully merged";
// creating, whose refused switch leaves the branch and offers the same;
// renaming; the checkout picker's entries.
import { GitError } from "@src/bridge";
import { checkoutItems, createBranch, deleteBranch, renameBranch } from "@src/scm/branches/branches";
import { checkout, refusedForLocalChanges } from "@src/scm/branches/checkout";
import { MockBridge } from "@support/mockBridge";
import { statusOf } from "@support/gitStatus";
import { answer, nextQuestion, scmOver } from "@support/scmWorkspace";

const refusal = { code: "mergeConflict", message: "1 conflict prevents checkout" };
const ok = statusOf([]);

// `command` refuses the first non-forced call, then succeeds.
function refusingOnce(bridge: MockBridge, command: string): MockBridge {
  let refused = false;
  return bridge.on(command, (args) => {
    if (args.force === true || refused) return ok;
    refused = true;
    return Promise.reject(refusal);
  });
}

const gitCalls = (bridge: MockBridge) =>
  bridge.calls.filter((c) => c.cmd.startsWith("git_") && !["git_status", "git_is_repository"].includes(c.cmd)).map((c) => ({ cmd: c.cmd, ...c.args }));

beforeEach(() => localStorage.clear());

describe("a checkout refused over local changes", () => {
  it.each([
    {
      answer: "stash",
      target: { kind: "branch", name: "topic" } as const,
      sent: [
        { cmd: "git_checkout_branch", vault: "v1", name: "topic", force: false },
        { cmd: "git_create_stash", vault: "v1", includeUntracked: true },
        { cmd: "git_checkout_branch", vault: "v1", name: "topic", force: false },
      ],
    },
    {
      answer: "force",
      target: { kind: "branch", name: "topic" } as const,
      sent: [
        { cmd: "git_checkout_branch", vault: "v1", name: "topic", force: false },
        { cmd: "git_checkout_branch", vault: "v1", name: "topic", force: true },
      ],
    },
    { answer: null, target: { kind: "branch", name: "topic" } as const, sent: [{ cmd: "git_checkout_branch", vault: "v1", name: "topic", force: false }] },
    {
      answer: "stash",
      target: { kind: "remote", name: "origin/topic" } as const,
      sent: [
        { cmd: "git_checkout_remote_branch", vault: "v1", name: "origin/topic" },
        { cmd: "git_create_stash", vault: "v1", includeUntracked: true },
        { cmd: "git_checkout_remote_branch", vault: "v1", name: "origin/topic" },
      ],
    },
    {
      answer: "stash",
      target: { kind: "detached", reference: "v1.0" } as const,
      sent: [
        { cmd: "git_checkout_detached", vault: "v1", reference: "v1.0" },
        { cmd: "git_create_stash", vault: "v1", includeUntracked: true },
        { cmd: "git_checkout_detached", vault: "v1", reference: "v1.0" },
      ],
    },
  ])("answered $answer for a $target.kind checkout sends what it should", async ({ answer: reply, target, sent }) => {
    const bridge = new MockBridge().on("git_create_stash", () => ok);
    for (const c of ["git_checkout_branch", "git_checkout_remote_branch", "git_checkout_detached"]) refusingOnce(bridge, c);
    const { scm } = await scmOver(bridge);
    const running = checkout(scm, target);
    const question = await answer(scm, reply);
    expect(question.kind === "choice" && question.choices.map((c) => c.id)).toEqual(target.kind === "branch" ? ["stash", "force"] : ["stash"]);
    expect(await running).toBe(reply !== null);
    expect(gitCalls(bridge)).toEqual(sent);
  });

  it("any other failure is told, not asked about", async () => {
    const bridge = new MockBridge().failing("git_checkout_branch", { code: "badRevision", message: "Branch ‘x’ does not exist." });
    const { scm, workspace } = await scmOver(bridge);
    expect(await checkout(scm, { kind: "branch", name: "x" })).toBe(false);
    expect(scm.view.get().question).toBeNull();
    expect(workspace.view.get().notice).toEqual({ kind: "error", text: "Git does not know that revision." });
  });

  it.each([
    [new GitError("mergeConflict", "1 conflict prevents checkout"), true],
    [new GitError(null, "cannot checkout: 2 files would be overwritten"), true],
    [new GitError("dirtyWorkTree", "the work tree is dirty"), false],
    [new Error("checkout"), false],
  ])("%s counts as a refusal over local changes: %s", (error, refused) => {
    expect(refusedForLocalChanges(error)).toBe(refused);
  });
});

describe("deleting a branch", () => {
  it("sends force false first; a branch not fully merged is asked about again and then forced", async () => {
    const bridge = new MockBridge().on("git_delete_branch", (args) =>
      args.force ? ok : Promise.reject({ code: "branchNotFullyMerged", message: "Branch ‘topic’ is not fully merged." }),
    );
    const { scm } = await scmOver(bridge);
    const running = deleteBranch(scm, "topic");
    await answer(scm, true);
    const second = await answer(scm, true);
    expect(second.title).toContain("not fully merged");
    await running;
    expect(bridge.callsOf("git_delete_branch")).toEqual([
      { vault: "v1", name: "topic", force: false },
      { vault: "v1", name: "topic", force: true },
    ]);
  });

  it("declining the second question deletes nothing more; declining the first sends nothing", async () => {
    const bridge = new MockBridge().failing("git_delete_branch", { code: "branchNotFullyMerged", message: "not merged" });
    const { scm } = await scmOver(bridge);
    let running = deleteBranch(scm, "topic");
    await answer(scm, true);
    await answer(scm, false);
    await running;
    expect(bridge.callsOf("git_delete_branch")).toEqual([{ vault: "v1", name: "topic", force: false }]);
    running = deleteBranch(scm, "other");
    await answer(scm, false);
    await running;
    expect(bridge.callsOf("git_delete_branch")).toHaveLength(1);
  });

  it("the picker offers the local branches but the current one", async () => {
    const branch = (name: string, isCurrent = false, isRemote = false) => ({ name, isCurrent, isRemote, upstream: null, aheadCount: 0, behindCount: 0, commitId: "b".repeat(40) });
    const bridge = new MockBridge()
      .on("git_branches", () => [branch("main", true), branch("topic"), branch("origin/main", false, true)])
      .on("git_tags", () => []);
    const { scm } = await scmOver(bridge);
    const running = deleteBranch(scm);
    const picker = await answer(scm, null);
    await running;
    expect(picker.kind === "pick" && picker.items.map((i) => i.id)).toEqual(["topic"]);
  });
});

describe("creating and renaming", () => {
  it("creates at HEAD or at a start point and checks it out", async () => {
    const bridge = new MockBridge().on("git_create_branch", () => ok);
    const { scm } = await scmOver(bridge);
    let running = createBranch(scm);
    await answer(scm, "  topic  ");
    await running;
    running = createBranch(scm, "abc1234");
    await answer(scm, "fix");
    await running;
    expect(bridge.callsOf("git_create_branch")).toEqual([
      { vault: "v1", name: "topic", checkout: true },
      { vault: "v1", name: "fix", startPoint: "abc1234", checkout: true },
    ]);
  });

  it("a switch refused after creating keeps the branch and offers to stash and switch", async () => {
    const bridge = new MockBridge().failing("git_create_branch", refusal).on("git_create_stash", () => ok).on("git_checkout_branch", () => ok);
    const { scm } = await scmOver(bridge);
    const running = createBranch(scm);
    await answer(scm, "topic");
    await answer(scm, "stash");
    await running;
    expect(gitCalls(bridge).map((c) => c.cmd)).toEqual(["git_create_branch", "git_create_stash", "git_checkout_branch"]);
  });

  it("an empty name creates nothing", async () => {
    const bridge = new MockBridge();
    const { scm } = await scmOver(bridge);
    const running = createBranch(scm);
    await answer(scm, "   ");
    await running;
    expect(bridge.callsOf("git_create_branch")).toEqual([]);
  });

  it("renames the current branch, offering its name to edit", async () => {
    const bridge = new MockBridge().on("git_rename_branch", () => ok);
    const { scm } = await scmOver(bridge, statusOf([], { branch: "main" }));
    const running = renameBranch(scm);
    const question = await nextQuestion(scm);
    expect(question.kind === "text" && question.value).toBe("main");
    if (question.kind === "text") question.answer("trunk");
    await running;
    expect(bridge.callsOf("git_rename_branch")).toEqual([{ vault: "v1", oldName: "main", newName: "trunk" }]);
  });
});

it("the checkout picker lists the new-branch entries, local and remote branches, then tags", () => {
  const branch = (name: string, isCurrent: boolean, isRemote: boolean) => ({ name, isCurrent, isRemote, upstream: null, aheadCount: 0, behindCount: 0, commitId: "0123456789".repeat(4) });
  const items = checkoutItems([branch("main", true, false), branch("origin/topic", false, true)], [{ name: "v1.0", commitId: "fedcba9876".repeat(4), subject: null }]);
  expect(items.map((i) => [i.id, i.detail ?? ""])).toEqual([
    ["new:", ""],
    ["newFrom:", ""],
    ["detach:", ""],
    ["branch:main", "current · 0123456"],
    ["remote:origin/topic", "remote branch · 0123456"],
    ["tag:v1.0", "tag · fedcba9"],
  ]);
});
