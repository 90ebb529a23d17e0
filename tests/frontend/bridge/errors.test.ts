import { GitError, MissingFileError, VaultAccessError, toPageError } from "@src/bridge/errors";
import { invoke } from "@src/bridge";
import { MockBridge } from "@support/mockBridge";

describe("rejections as the page's errors", () => {
  const vault = "0b6f3c1e-1111-4222-8333-944455556666";
  type Row = [string, unknown, { vault?: string; path?: string }, Function, string, (string | null)?];
  const rows: Row[] = [
    ["vault unavailable", { kind: "vaultUnavailable", detail: "gone" }, { vault }, VaultAccessError, `Access to vault ${vault} is no longer granted`],
    ["missing file of a one-path call", { kind: "notFound", detail: "No such file or directory" }, { vault, path: "a/b.md" }, MissingFileError, "No such file in vault: a/b.md"],
    ["missing file without a path", { kind: "notFound", detail: "No such file or directory" }, { vault }, Error, "No such file or directory"],
    ["invalid path", { kind: "invalidPath", detail: "path escapes the vault" }, { vault, path: "../x" }, Error, "path escapes the vault"],
    ["input/output", { kind: "io", detail: "disk full" }, { vault, path: "x.md" }, Error, "disk full"],
    ["Git error with a known code", { code: "pushRejected", message: "rejected by remote" }, { vault }, GitError, "rejected by remote", "pushRejected"],
    ["Git error with an unknown code", { code: "somethingNew", message: "odd" }, { vault }, GitError, "odd", null],
    ["Git error with a null code", { code: null, message: "plain" }, {}, GitError, "plain", null],
    ["Git error without a code", { message: "no code" }, {}, GitError, "no code", null],
    ["a string", "That is not a vault id.", {}, Error, "That is not a vault id."],
    ["a number", 42, {}, Error, "42"],
    ["an object of another shape", { reason: 1 }, {}, Error, '{"reason":1}'],
  ];

  it.each(rows)("%s", (_, rejection, subject, type, text, code) => {
    const error = toPageError(rejection, subject);
    expect(error).toBeInstanceOf(type);
    expect(error.message).toBe(text);
    if (code !== undefined) expect((error as GitError).code).toBe(code);
  });

  it("never reads the detail: a vault-access error names the vault, not the detail", () => {
    const error = toPageError({ kind: "vaultUnavailable", detail: "Access to vault x is no longer granted" }, { vault });
    expect(error.message).toContain(vault);
  });

  it("invoke maps a rejection with the call's vault and path", async () => {
    new MockBridge().failing("fs_read_text", { kind: "notFound", detail: "ENOENT" });
    await expect(invoke("fs_read_text", { vault, path: "Inbox/Idea.md" })).rejects.toEqual(
      new MissingFileError("Inbox/Idea.md"),
    );
  });
});
