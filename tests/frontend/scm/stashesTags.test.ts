// Stashes and tags over a mock bridge: the arguments of each kind of stash,
// bringing one back, dropping all of them by the lists Git answers, and the
// tag actions with their remote.
import { applyStash, dropAllStashes, popLatestStash, stash, stashArgs } from "@src/scm/stashes";
import { createTag, deleteRemoteTag, pushTags } from "@src/scm/tags";
import { MockBridge } from "@support/mockBridge";
import { statusOf } from "@support/gitStatus";
import { answer, scmOver } from "@support/scmWorkspace";

const ok = statusOf([]);
const stashEntry = (n: number) => ({ id: `stash@{${n}}`, commitId: "c".repeat(40), message: `On main: work ${n}`, createdAt: 0 });

beforeEach(() => localStorage.clear());

describe("stashes", () => {
  it.each([
    ["plain", "", { vault: "v", includeUntracked: false }],
    ["untracked", " notes ", { vault: "v", message: "notes", includeUntracked: true }],
    ["staged", "only staged", { vault: "v", message: "only staged", includeUntracked: false, stagedOnly: true }],
  ] as const)("a %s stash with the message %j sends %j", (kind, message, args) => {
    expect(stashArgs("v", kind, message)).toEqual(args);
  });

  it("asks for the message and stashes; cancelling stashes nothing", async () => {
    const bridge = new MockBridge().on("git_create_stash", () => ok);
    const { scm } = await scmOver(bridge);
    let running = stash(scm, "staged");
    await answer(scm, "Half a thought");
    await running;
    running = stash(scm, "plain");
    await answer(scm, null);
    await running;
    expect(bridge.callsOf("git_create_stash")).toEqual([{ vault: "v1", message: "Half a thought", includeUntracked: false, stagedOnly: true }]);
  });

  it("applies the stash picked, keeps it; the latest is popped by its place", async () => {
    const bridge = new MockBridge().on("git_stashes", () => [stashEntry(0), stashEntry(1)]).on("git_apply_stash", () => ok);
    const { scm } = await scmOver(bridge);
    const running = applyStash(scm);
    const picker = await answer(scm, "stash@{1}");
    await running;
    await popLatestStash(scm);
    expect(picker.kind === "pick" && picker.items.map((i) => i.label)).toEqual(["On main: work 0", "On main: work 1"]);
    expect(bridge.callsOf("git_apply_stash")).toEqual([
      { vault: "v1", identifier: "stash@{1}", dropAfterApply: false },
      { vault: "v1", identifier: "stash@{0}", dropAfterApply: true },
    ]);
  });

  it("drops all: the newest once per stash of the last list answered, then reads the status", async () => {
    let left = 3;
    const bridge = new MockBridge()
      .on("git_stashes", () => [stashEntry(0), stashEntry(1), stashEntry(2)])
      .on("git_drop_stash", () => Array.from({ length: --left }, (_, i) => stashEntry(i)));
    const { scm } = await scmOver(bridge);
    const running = dropAllStashes(scm);
    const question = await answer(scm, true);
    await running;
    expect(question.title).toBe("Drop all 3 stashes?");
    expect(bridge.callsOf("git_drop_stash")).toEqual(Array(3).fill({ vault: "v1", identifier: "stash@{0}" }));
    expect(bridge.commands().at(-1)).toBe("git_status");
  });

  it("with no stashes says so and drops nothing", async () => {
    const bridge = new MockBridge().on("git_stashes", () => []);
    const { scm, workspace } = await scmOver(bridge);
    await dropAllStashes(scm);
    expect(workspace.view.get().notice?.text).toBe("There are no stashes.");
    expect(bridge.callsOf("git_drop_stash")).toEqual([]);
  });
});

describe("tags", () => {
  it.each([
    ["an annotated tag at a commit", "Spring release", "abc1234", { vault: "v1", name: "v1.0", message: "Spring release", target: "abc1234" }],
    ["a lightweight tag at HEAD", "  ", undefined, { vault: "v1", name: "v1.0" }],
  ])("%s", async (_, message, target, sent) => {
    const bridge = new MockBridge().on("git_create_tag", () => []);
    const { scm } = await scmOver(bridge);
    const running = createTag(scm, target);
    await answer(scm, "v1.0");
    await answer(scm, message);
    await running;
    expect(bridge.callsOf("git_create_tag")).toEqual([sent]);
  });

  it("pushes to the only remote without asking, and asks which one among several", async () => {
    const remote = (name: string) => ({ name, fetchUrl: `file:///srv/${name}.git`, pushUrl: `file:///srv/${name}.git` });
    let remotes = [remote("origin")];
    const bridge = new MockBridge().on("git_remotes", () => remotes).on("git_push_tags", () => ok);
    const { scm } = await scmOver(bridge);
    await pushTags(scm);
    remotes = [remote("origin"), remote("backup")];
    const running = pushTags(scm);
    await answer(scm, "backup");
    await running;
    expect(bridge.callsOf("git_push_tags")).toEqual([
      { vault: "v1", remote: "origin" },
      { vault: "v1", remote: "backup" },
    ]);
  });

  it("deletes a remote tag picked from the remote's own tags", async () => {
    const bridge = new MockBridge()
      .on("git_remotes", () => [{ name: "origin", fetchUrl: "u", pushUrl: "u" }])
      .on("git_remote_tags", () => ["v0.9", "v1.0"])
      .on("git_delete_remote_tag", () => ok);
    const { scm } = await scmOver(bridge);
    const running = deleteRemoteTag(scm);
    await answer(scm, "v0.9");
    await answer(scm, true);
    await running;
    expect(bridge.callsOf("git_delete_remote_tag")).toEqual([{ vault: "v1", name: "v0.9", remote: "origin" }]);
  });
});
