import { callGitWith } from "@src/git/call";
import { GIT_LOG_LINES, GitLog, gitCallLine, redactUrls } from "@src/git/log";
import { GitError } from "@src/bridge/errors";
import { gitErrorText } from "@src/git/errors";
import { MockBridge } from "@support/mockBridge";

describe("the Git call log's lines", () => {
  const rows: [string, string, Record<string, unknown>, number, string][] = [
    ["a diff of the staged side", "git_diff", { vault: "v", path: "notes/a.md", staged: true }, 12, "> git diff notes/a.md --staged [12ms]"],
    ["a diff of the working tree", "git_diff", { vault: "v", path: "notes/a.md", staged: false }, 12, "> git diff notes/a.md [12ms]"],
    ["lists, absent and null values", "git_stage", { vault: "v", paths: ["a.md", "b c.md"], extra: undefined, none: null }, 3.4, "> git stage a.md b c.md [3ms]"],
    ["an object and numbers", "git_history", { vault: "v", limit: 200, skip: 0, refs: { a: 1 } }, 7.5, '> git history 200 0 {"a":1} [8ms]'],
    ["empty pieces dropped", "git_commit_staged", { vault: "v", message: "", paths: [] }, 0, "> git commit-staged [0ms]"],
    ["a name of several words", "git_checkout_remote_branch", { vault: "v", name: "origin/main" }, 1, "> git checkout-remote-branch origin/main [1ms]"],
    ["a URL with credentials", "git_add_remote", { vault: "v", name: "origin", url: "https://user:token@host/x" }, 5, "> git add-remote origin https://host/x [5ms]"],
  ];
  it.each(rows)("%s", (_, command, args, ms, line) => {
    expect(gitCallLine(command, args, ms)).toBe(line);
  });

  it.each([
    ["https://user:token@host/x", "https://host/x"],
    ["http://token@host:8080/x.git", "http://host:8080/x.git"],
    ["fatal: could not read from https://a:b@example.com/r and ssh://git@example.com/r", "fatal: could not read from https://example.com/r and ssh://example.com/r"],
    ["git@github.com:owner/repo.git", "git@github.com:owner/repo.git"],
    ["https://host/x", "https://host/x"],
  ])("redacts %s", (text, redacted) => {
    expect(redactUrls(text)).toBe(redacted);
  });
});

describe("the Git call log", () => {
  it("keeps the newest 2000 lines: the 2001st pushes out the first", () => {
    const log = new GitLog();
    for (let i = 1; i <= GIT_LOG_LINES + 1; i++) log.append(`line ${i}`);
    const lines = log.snapshot();
    expect(lines).toHaveLength(GIT_LOG_LINES);
    expect(lines[0]).toBe("line 2");
    expect(lines.at(-1)).toBe(`line ${GIT_LOG_LINES + 1}`);
  });

  it("counts a multi-line entry per line and drops empty lines", () => {
    const log = new GitLog();
    log.append("> git push [4ms]\nrejected\n\n");
    expect(log.snapshot()).toEqual(["> git push [4ms]", "rejected"]);
  });

  it("tells its viewers after each append", () => {
    const log = new GitLog();
    const viewer = vi.fn();
    const leave = log.subscribe(viewer);
    log.append("a");
    log.append("b\nc");
    leave();
    log.append("d");
    expect(viewer).toHaveBeenCalledTimes(2);
  });

  it("a call is timed and logged, its reply a frozen copy", async () => {
    const reply = { branch: "main", files: [{ path: "a.md" }] };
    new MockBridge().on("git_status", () => reply);
    const log = new GitLog();
    let clock = 100;
    const status = await callGitWith(log, () => (clock += 6), "git_status", { vault: "v" });
    expect(log.snapshot()).toEqual(["> git status [6ms]"]);
    expect(status).toEqual(reply);
    expect(status).not.toBe(reply);
    expect(Object.isFrozen(status)).toBe(true);
    expect(Object.isFrozen((status as unknown as typeof reply).files[0])).toBe(true);
  });

  it("a failed call adds its error text, redacted, and rejects with the Git error", async () => {
    new MockBridge().failing("git_push", { code: "authenticationFailed", message: "auth failed for https://me:s3cret@host/r" });
    const log = new GitLog();
    const call = callGitWith(log, () => 0, "git_push", { vault: "v", forceWithLease: false });
    await expect(call).rejects.toEqual(new GitError("authenticationFailed", "auth failed for https://me:s3cret@host/r"));
    expect(log.snapshot()).toEqual(["> git push [0ms]", "auth failed for https://host/r"]);
  });
});

describe("the text of a Git failure", () => {
  it.each([
    ["a known code", new GitError("pushRejected", "! [rejected] main -> main"), "The remote has changes you do not have yet. Pull first, then push again."],
    ["no code", new GitError(null, "fatal: odd"), "fatal: odd"],
    ["not a Git error", new Error("plain"), "plain"],
  ])("%s", (_, error, text) => {
    expect(gitErrorText(error)).toBe(text);
  });
});
