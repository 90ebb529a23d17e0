// Committing through a workspace over a mock bridge: what each state of the
// repository commits, the message-editor tab, the sign-off, the identity
// form after "missingCommitIdentity", amending and the empty commit.
import type { RepositoryStatus } from "@src/commands";
import { commit } from "@src/scm/commit/commit";
import { answerMessage, messageRequest } from "@src/scm/commit/editorTab";
import { type Scm, scmOf } from "@src/scm/context";
import { readCommitHistory } from "@src/scm/settings";
import { openVaultSession } from "@src/vault/session";
import { activeTab } from "@src/workspace/layout";
import { Workspace } from "@src/workspace/workspace";
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { entry, statusOf } from "@support/gitStatus";

const MANIFEST = JSON.stringify({ displayName: "Notes", vaultID: "v", schemaVersion: 2 });

async function scmWith(status: RepositoryStatus, settings: Record<string, unknown> = {}) {
  localStorage.setItem("tarnwick.settings", JSON.stringify({ gitUseEditorAsCommitInput: false, ...settings }));
  const bridge = new MockBridge().on("git_is_repository", () => true).on("git_status", () => status);
  for (const c of ["git_commit_staged", "git_commit_all", "git_amend_last_commit", "git_commit_empty", "git_configure_identity"]) bridge.on(c, () => statusOf([]));
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "A" });
  const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
  await session.firstOpen;
  const workspace = new Workspace(session);
  const scm = scmOf(workspace);
  await scm.repository.refresh();
  return { bridge, scm, workspace };
}

async function question(scm: Scm) {
  await vi.waitFor(() => expect(scm.view.get().question).not.toBeNull());
  return scm.view.get().question!;
}

const staged = statusOf([entry("a.md", "modified", "unmodified")]);
const unstaged = statusOf([entry("a.md", "unmodified", "modified")]);
const clean = statusOf([]);

beforeEach(() => localStorage.clear());

describe("committing", () => {
  it("commits the staged changes with the box's message, remembers it and empties the box", async () => {
    const { bridge, scm } = await scmWith(staged);
    scm.change({ message: "  Field notes for May  " });
    await commit(scm);
    expect(bridge.callsOf("git_commit_staged")).toEqual([{ vault: "v1", message: "Field notes for May" }]);
    expect(readCommitHistory("v1")).toEqual(["Field notes for May"]);
    expect(scm.view.get().message).toBe("");
  });

  it("with nothing staged suggests smart commit and commits nothing; with it on, commits all", async () => {
    const { bridge, scm } = await scmWith(unstaged);
    scm.change({ message: "x" });
    const running = commit(scm);
    const asked = await question(scm);
    expect(asked.kind).toBe("choice");
    if (asked.kind === "choice") asked.answer("always");
    await running;
    expect(bridge.callsOf("git_commit_all")).toEqual([]);
    expect(JSON.parse(localStorage.getItem("tarnwick.settings") ?? "{}").gitSmartCommit).toBe(true);
    await commit(scm);
    expect(bridge.callsOf("git_commit_all")).toEqual([{ vault: "v1", message: "x" }]);
  });

  it("a commit-all action commits all changes without smart commit", async () => {
    const { bridge, scm } = await scmWith(unstaged);
    scm.change({ message: "all" });
    await commit(scm, { all: true });
    expect(bridge.callsOf("git_commit_all")).toEqual([{ vault: "v1", message: "all" }]);
  });

  it("without changes offers an empty commit, asking for a message; an empty answer cancels it", async () => {
    const { bridge, scm, workspace } = await scmWith(clean);
    const running = commit(scm);
    const offer = await question(scm);
    if (offer.kind === "confirm") offer.answer(true);
    await vi.waitFor(() => expect(scm.view.get().question?.kind).toBe("text"));
    const typed = scm.view.get().question;
    if (typed?.kind === "text") typed.answer("   ");
    await running;
    expect(bridge.callsOf("git_commit_empty")).toEqual([]);
    expect(workspace.view.get().notice?.text).toBe("The commit was canceled because its message was empty.");

    scm.change({ message: "Checkpoint" });
    const again = commit(scm);
    const yes = await question(scm);
    if (yes.kind === "confirm") yes.answer(true);
    await again;
    expect(bridge.callsOf("git_commit_empty")).toEqual([{ vault: "v1", message: "Checkpoint" }]);
  });

  it("during an operation with nothing to commit says so", async () => {
    const { bridge, scm, workspace } = await scmWith(statusOf([], { operation: "merge", isMidOperation: true }));
    await commit(scm);
    expect(workspace.view.get().notice?.text).toBe("There are no changes to commit.");
    expect(bridge.commands().filter((c) => c.startsWith("git_commit"))).toEqual([]);
  });

  it("an empty box opens the message editor tab with the template; its comment lines never reach the commit", async () => {
    const { bridge, scm, workspace } = await scmWith(staged, { gitUseEditorAsCommitInput: true });
    const running = commit(scm);
    await vi.waitFor(() => expect(activeTab(workspace.layout.get())?.view?.kind).toBe("scm.message"));
    const key = (activeTab(workspace.layout.get())?.view?.data as { key: string }).key;
    const request = messageRequest(key)!;
    expect(request.text).toContain("# Changes to be committed:\n# modified: a.md\n#");
    request.text = `Write the summary\n\nWith a body\n${request.text}`;
    answerMessage(workspace, key, true);
    await running;
    expect(bridge.callsOf("git_commit_staged")).toEqual([{ vault: "v1", message: "Write the summary\n\nWith a body" }]);
    expect(activeTab(workspace.layout.get())).toBeNull();
  });

  it("closing the message editor tab commits nothing", async () => {
    const { bridge, scm, workspace } = await scmWith(staged, { gitUseEditorAsCommitInput: true });
    const running = commit(scm);
    await vi.waitFor(() => expect(activeTab(workspace.layout.get())?.view?.kind).toBe("scm.message"));
    workspace.closeTab();
    await running;
    expect(bridge.callsOf("git_commit_staged")).toEqual([]);
  });

  it("signs off with the identity Git commits with", async () => {
    const { bridge, scm } = await scmWith(staged);
    bridge.on("git_commit_identity", () => ({ name: "Ada", email: "ada@example.com" }));
    scm.change({ message: "Signed" });
    await commit(scm, { signOff: true });
    expect(bridge.callsOf("git_commit_staged")).toEqual([{ vault: "v1", message: "Signed\n\nSigned-off-by: Ada <ada@example.com>" }]);
  });

  it("asks for the identity when Git has none, saves it, and commits again", async () => {
    const { bridge, scm } = await scmWith(staged);
    let attempts = 0;
    bridge.on("git_commit_staged", () => (++attempts === 1 ? Promise.reject({ code: "missingCommitIdentity", message: "config value 'user.name' was not found" }) : statusOf([])));
    scm.change({ message: "First" });
    const running = commit(scm);
    const form = await question(scm);
    expect(form.kind).toBe("identity");
    if (form.kind === "identity") form.answer({ name: "Ada Lovelace", email: "ada@example.com" });
    await running;
    expect(bridge.callsOf("git_configure_identity")).toEqual([{ vault: "v1", name: "Ada Lovelace", email: "ada@example.com" }]);
    expect(bridge.callsOf("git_commit_staged")).toHaveLength(2);
    expect(readCommitHistory("v1")).toEqual(["First"]);
  });

  it("amends with the box's message, or keeps the old message when the box is empty", async () => {
    const { bridge, scm } = await scmWith(clean, { gitUseEditorAsCommitInput: true });
    await commit(scm, { amend: true });
    scm.change({ message: "Better words" });
    await commit(scm, { amend: true });
    expect(bridge.callsOf("git_amend_last_commit")).toEqual([{ vault: "v1" }, { vault: "v1", message: "Better words" }]);
  });
});
