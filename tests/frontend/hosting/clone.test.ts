// Cloning over a mock bridge: no address or no folder clones nothing and
// says so; a clone refused for want of credentials asks once and clones
// again; another failure is told.
import { cloneRepository } from "@src/hosting/clone";
import type { HostingNotice, HostingPrompts } from "@src/hosting/prompts";
import type { ScmQuestion } from "@src/scm/context";
import { MockBridge } from "@support/mockBridge";

function scripted(answers: (string | null)[]) {
  const notices: HostingNotice[] = [];
  const page: HostingPrompts = {
    ask: async <T,>(make: (answer: (value: T) => void) => ScmQuestion) => {
      let value: unknown;
      make((v) => (value = v)).answer(answers.shift() as never);
      return value as T;
    },
    notify: (notice) => notices.push(notice),
  };
  return { page, notices };
}

const URL_ = "https://git.example.org/team/notes.git";

it("an empty address clones nothing", async () => {
  const bridge = new MockBridge();
  expect(await cloneRepository(scripted(["  "]).page)).toBe(false);
  expect(bridge.callsOf("git_clone_into")).toEqual([]);
});

it("a cancelled folder says nothing was cloned", async () => {
  const bridge = new MockBridge().on("git_clone_into", () => null);
  const { page, notices } = scripted([URL_]);
  expect(await cloneRepository(page)).toBe(false);
  expect(bridge.callsOf("git_clone_into")).toEqual([{ url: URL_ }]);
  expect(notices.at(-1)).toEqual({ kind: "info", text: "No folder was chosen; nothing was cloned." });
});

it("asks for the password once when the host wants one, then clones again", async () => {
  let tries = 0;
  const bridge = new MockBridge()
    .on("git_clone_into", () => (++tries === 1 ? Promise.reject({ code: "authenticationFailed", message: "denied" }) : null))
    .on("git_credential_account_for_url", () => "git:git.example.org")
    .on("key_store_set", () => null);
  const { page } = scripted([URL_, "ada", "s3cret"]);
  await cloneRepository(page);
  expect(bridge.callsOf("git_clone_into")).toEqual([{ url: URL_ }, { url: URL_ }]);
  expect(bridge.callsOf("key_store_set")).toEqual([{ account: "git:git.example.org", secret: "s3cret" }]);
});

it("another failure is told", async () => {
  new MockBridge().failing("git_clone_into", { code: "remoteConnectionError", message: "could not resolve host" });
  const { page, notices } = scripted([URL_]);
  expect(await cloneRepository(page)).toBe(false);
  expect(notices.at(-1)).toEqual({ kind: "error", text: "The remote could not be reached." });
});
