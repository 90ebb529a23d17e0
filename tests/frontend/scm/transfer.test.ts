// Remote traffic over a mock bridge: the HTTPS password asked once and the
// operation retried once (and the cases that do not retry), Sync pushing
// only after a clean pull, the progress notice's least time, publishing a
// branch without upstream, force pushes behind their settings, the action
// after a commit, and the periodic fetch with its one question.
import { commit, postCommitCommand } from "@src/scm/commit/commit";
import { PROGRESS_MIN_MS } from "@src/scm/context";
import { AUTOFETCH_MS, followAutofetch } from "@src/scm/remotes/autofetch";
import { withCredentials } from "@src/scm/remotes/credentials";
import { forcePush, push, sync } from "@src/scm/remotes/transfer";
import { DEFAULT_SCM_SETTINGS } from "@src/scm/settings";
import { GitError, toPageError } from "@src/bridge/errors";
import { MockBridge } from "@support/mockBridge";
import { entry, statusOf } from "@support/gitStatus";
import { answer, nextQuestion, scmOver } from "@support/scmWorkspace";

const URL_ = "https://git.example.org/team/notes.git";
const tracking = statusOf([], { upstream: "origin/main", remoteName: "origin", remoteUrl: URL_ });
const denied = { code: "authenticationFailed", message: "too many redirects or authentication replays" };

const settings = (values: Record<string, unknown>) => localStorage.setItem("tarnwick.settings", JSON.stringify({ gitUseEditorAsCommitInput: false, ...values }));

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("an HTTPS password asked once", () => {
  type Case = { name: string; account: string | null; answers: (string | null)[]; save: "ok" | "fails"; attempts: number; thrown: string; sets: number };
  const cases: Case[] = [
    { name: "two failures: one prompt, the second error", account: "git:git.example.org", answers: ["ada", "hunter2"], save: "ok", attempts: 2, thrown: "second", sets: 1 },
    { name: "a cancelled user name: the first error", account: "git:git.example.org", answers: [null], save: "ok", attempts: 1, thrown: "first", sets: 0 },
    { name: "a cancelled password: the first error", account: "git:git.example.org", answers: ["ada", null], save: "ok", attempts: 1, thrown: "first", sets: 0 },
    { name: "an empty password: the first error", account: "git:git.example.org", answers: ["ada", ""], save: "ok", attempts: 1, thrown: "first", sets: 0 },
    { name: "a failed save: no retry, the first error", account: "git:git.example.org", answers: ["ada", "hunter2"], save: "fails", attempts: 1, thrown: "first", sets: 1 },
    { name: "no account for the address: the first error, no prompt", account: null, answers: [], save: "ok", attempts: 1, thrown: "first", sets: 0 },
  ];
  it.each(cases)("$name", async ({ account, answers, save, attempts, thrown, sets }) => {
    const bridge = new MockBridge().on("git_credential_account_for_url", () => account);
    bridge.on("key_store_set", () => (save === "ok" ? null : Promise.reject({ kind: "failed", detail: "locked" })));
    const asked: { label: string; secret?: boolean }[] = [];
    const prompts = { ask: async (_title: string, label: string, options: { secret?: boolean }) => (asked.push({ label, ...options }), answers[asked.length - 1] ?? null) };
    let tries = 0;
    const operation = async () => {
      tries += 1;
      throw toPageError({ ...denied, message: tries === 1 ? "first" : "second" });
    };
    await expect(withCredentials(prompts, URL_, operation)).rejects.toThrow(thrown);
    expect(tries).toBe(attempts);
    expect(bridge.callsOf("key_store_set")).toEqual(Array(sets).fill({ account, secret: "hunter2" }));
    if (answers.length === 2) expect(asked).toEqual([{ label: "Username for 'https://git.example.org':" }, { label: "Password for 'https://ada@git.example.org':", secret: true }]);
  });

  it("an SSH remote or another failure is never asked about", async () => {
    const prompts = { ask: vi.fn() };
    await expect(withCredentials(prompts, "git@example.org:team/notes.git", () => Promise.reject(new GitError("authenticationFailed", "ssh")))).rejects.toThrow("ssh");
    await expect(withCredentials(prompts, URL_, () => Promise.reject(new GitError("pushRejected", "rejected")))).rejects.toThrow("rejected");
    expect(prompts.ask).not.toHaveBeenCalled();
  });

  it("a push that fails twice shows the second error after one prompt", async () => {
    settings({});
    let pushes = 0;
    const bridge = new MockBridge()
      .on("git_credential_account_for_url", () => "git:git.example.org")
      .on("git_push", () => Promise.reject({ ...denied, message: ++pushes === 1 ? "first refusal" : "second refusal" }))
      .on("key_store_set", () => null);
    const { scm, workspace } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    const running = push(scm);
    await answer(scm, "ada");
    await answer(scm, "hunter2");
    await vi.runAllTimersAsync();
    await running;
    expect(pushes).toBe(2);
    expect(workspace.view.get().notice?.kind).toBe("error");
    expect(bridge.callsOf("git_credential_account_for_url")).toEqual([{ url: URL_ }]);
  });
});

describe("Sync", () => {
  it.each([
    ["a clean pull", statusOf([], { upstream: "origin/main" }), true],
    ["a pull with conflicts", statusOf([entry("a.md", "unmodified", "conflicted", { conflict: "bothModified" })], { upstream: "origin/main", operation: "merge", isMidOperation: true }), false],
    ["a rebase stopped in progress", statusOf([], { upstream: "origin/main", operation: "rebase", isMidOperation: true }), false],
  ])("after %s pushes: %s", async (_, pulled, pushed) => {
    settings({ gitConfirmSync: false });
    const bridge = new MockBridge().on("git_pull", () => pulled).on("git_push", () => tracking);
    const { scm } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    const running = sync(scm);
    await vi.runAllTimersAsync();
    expect(await running).toBe(pushed);
    expect(bridge.callsOf("git_pull")).toEqual([{ vault: "v1", strategy: "merge" }]);
    expect(bridge.callsOf("git_push")).toEqual(pushed ? [{ vault: "v1", forceWithLease: false }] : []);
  });

  it("asks first by default, pulls with a rebase when asked or set, and needs an upstream", async () => {
    const bridge = new MockBridge().on("git_pull", () => tracking).on("git_push", () => tracking);
    const { scm } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    let running = sync(scm, { rebase: true });
    await answer(scm, false);
    expect(await running).toBe(false);
    expect(bridge.callsOf("git_pull")).toEqual([]);
    settings({ gitConfirmSync: false, gitRebaseWhenSync: true });
    running = sync(scm);
    await vi.runAllTimersAsync();
    await running;
    expect(bridge.callsOf("git_pull")).toEqual([{ vault: "v1", strategy: "rebase" }]);
    scm.repository.state.update((s) => ({ ...s, status: statusOf([]) }));
    expect(await sync(scm)).toBe(false);
    expect(bridge.callsOf("git_pull")).toHaveLength(1);
  });

  it("keeps its progress notice at least 1500 ms", async () => {
    settings({ gitConfirmSync: false });
    const bridge = new MockBridge().on("git_pull", () => tracking).on("git_push", () => tracking);
    const { scm } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    const running = sync(scm);
    await vi.advanceTimersByTimeAsync(10);
    expect(bridge.callsOf("git_push")).toHaveLength(1);
    expect(scm.view.get().progress).toBe("Syncing…");
    await vi.advanceTimersByTimeAsync(PROGRESS_MIN_MS - 100);
    expect(scm.view.get().progress).toBe("Syncing…");
    await vi.advanceTimersByTimeAsync(200);
    await running;
    expect(scm.view.get().progress).toBeNull();
  });
});

describe("pushing", () => {
  it("publishes a branch without upstream after asking; 'never' stops the question", async () => {
    const bridge = new MockBridge().on("git_remotes", () => [{ name: "origin", fetchUrl: URL_, pushUrl: URL_ }]).on("git_push", () => tracking);
    const { scm } = await scmOver(bridge, statusOf([], { branch: "topic", remoteName: "origin" }));
    vi.useFakeTimers();
    let running = push(scm);
    await answer(scm, "never");
    await vi.runAllTimersAsync();
    await running;
    expect(localStorage.getItem("tarnwick.confirmBranchPublish")).toBe("never");
    scm.repository.state.update((s) => ({ ...s, status: statusOf([], { branch: "topic", remoteName: "origin" }) }));
    running = push(scm);
    await vi.runAllTimersAsync();
    await running;
    expect(bridge.callsOf("git_push")).toEqual(Array(2).fill({ vault: "v1", remote: "origin", branch: "topic", forceWithLease: false }));
  });

  it("a force push needs the setting, and is confirmed unless turned off", async () => {
    const bridge = new MockBridge().on("git_push", () => tracking);
    const { scm, workspace } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    await forcePush(scm, "upstream");
    expect(workspace.view.get().notice?.text).toContain("turned off");
    settings({ gitAllowForcePush: true });
    let running = forcePush(scm, "upstream");
    await answer(scm, false);
    await running;
    expect(bridge.callsOf("git_push")).toEqual([]);
    settings({ gitAllowForcePush: true, gitConfirmForcePush: false });
    running = forcePush(scm, "upstream");
    await vi.runAllTimersAsync();
    await running;
    expect(bridge.callsOf("git_push")).toEqual([{ vault: "v1", forceWithLease: true }]);
  });
});

describe("after a commit", () => {
  it.each([
    [{}, undefined, null, null],
    [{ gitPostCommitCommand: "push" }, undefined, null, "push"],
    [{ gitPostCommitCommand: "push" }, "sync", null, "sync"],
    [{ gitPostCommitCommand: "none", gitRememberPostCommitCommand: true }, undefined, "sync", "sync"],
    [{ gitPostCommitCommand: "push", gitRememberPostCommitCommand: false }, undefined, "sync", "push"],
  ] as const)("settings %j, asked %s, remembered %s: %s", (values, asked, remembered, expected) => {
    if (remembered !== null) localStorage.setItem("tarnwick.postCommitCommand:v", remembered);
    expect(postCommitCommand("v", { ...DEFAULT_SCM_SETTINGS, ...values }, asked)).toBe(expected);
  });

  it("Commit & Push commits, then pushes, and is remembered while the setting asks", async () => {
    settings({ gitRememberPostCommitCommand: true });
    const staged = statusOf([entry("a.md", "modified", "unmodified")], { upstream: "origin/main", remoteUrl: URL_ });
    const bridge = new MockBridge().on("git_commit_staged", () => tracking).on("git_push", () => tracking);
    const { scm } = await scmOver(bridge, staged);
    scm.change({ message: "Notes of the day" });
    vi.useFakeTimers();
    const running = commit(scm, { then: "push" });
    await vi.runAllTimersAsync();
    await running;
    expect(bridge.commands().filter((c) => c === "git_commit_staged" || c === "git_push")).toEqual(["git_commit_staged", "git_push"]);
    expect(localStorage.getItem("tarnwick.postCommitCommand:v1")).toBe("push");
  });
});

describe("the periodic fetch", () => {
  it("asks once when a repository with a remote is shown; Yes turns it on and it fetches every 180 s", async () => {
    settings({});
    const bridge = new MockBridge().on("git_fetch", () => tracking);
    const { scm } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    const stop = followAutofetch(scm);
    const question = await nextQuestion(scm);
    expect(question.kind).toBe("choice");
    if (question.kind === "choice") question.answer("yes");
    await vi.advanceTimersByTimeAsync(0);
    expect(localStorage.getItem("tarnwick.autofetchAsked")).toBe("1");
    expect(JSON.parse(localStorage.getItem("tarnwick.settings")!).gitAutofetch).toBe(true);
    await vi.advanceTimersByTimeAsync(AUTOFETCH_MS * 2);
    expect(bridge.callsOf("git_fetch")).toEqual([{ vault: "v1" }, { vault: "v1" }]);
    stop();
    const again = followAutofetch(scm);
    await vi.advanceTimersByTimeAsync(10);
    expect(scm.view.get().question).toBeNull();
    again();
  });

  it("No is remembered too and nothing is fetched; failures of a fetch are ignored", async () => {
    settings({});
    const bridge = new MockBridge().failing("git_fetch", { code: "remoteConnectionError", message: "offline" });
    const { scm, workspace } = await scmOver(bridge, tracking);
    vi.useFakeTimers();
    const stop = followAutofetch(scm);
    await answer(scm, "no");
    await vi.advanceTimersByTimeAsync(AUTOFETCH_MS);
    expect(bridge.callsOf("git_fetch")).toEqual([]);
    settings({ gitAutofetch: true });
    await vi.advanceTimersByTimeAsync(AUTOFETCH_MS);
    expect(bridge.callsOf("git_fetch")).toHaveLength(1);
    expect(workspace.view.get().notice).toBeNull();
    stop();
  });

  it("a repository without a remote is neither asked about nor fetched", async () => {
    settings({ gitAutofetch: true });
    const bridge = new MockBridge().on("git_fetch", () => tracking);
    const { scm } = await scmOver(bridge, statusOf([]));
    vi.useFakeTimers();
    const stop = followAutofetch(scm);
    await vi.advanceTimersByTimeAsync(AUTOFETCH_MS);
    expect(bridge.callsOf("git_fetch")).toEqual([]);
    expect(scm.view.get().question).toBeNull();
    stop();
  });
});
