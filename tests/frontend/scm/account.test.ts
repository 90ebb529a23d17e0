// The remote's sign-in account over a mock bridge: the "signed in" mark from
// the stored accounts, a typed token stored under the account, forgetting
// it, and a remote without an account.
import { forgetSignInToken, remoteAccount, signInWithToken } from "@src/scm/remotes/account";
import { MockBridge } from "@support/mockBridge";
import { answer, scmOver } from "@support/scmWorkspace";

const ACCOUNT = "git:ada@git.example.org";

beforeEach(() => localStorage.clear());

it.each([
  [[ACCOUNT, "git:github.com"], { account: ACCOUNT, signedIn: true }],
  [["git:github.com"], { account: ACCOUNT, signedIn: false }],
])("with the stored accounts %j the remote's account is %j", async (stored, expected) => {
  const bridge = new MockBridge().on("git_credential_account", () => ACCOUNT).on("key_store_list_accounts", () => stored);
  const { scm } = await scmOver(bridge);
  expect(await remoteAccount(scm)).toEqual(expected);
});

it("stores a typed token untrimmed under the remote's account, and forgets it after asking", async () => {
  const bridge = new MockBridge().on("git_credential_account", () => ACCOUNT).on("key_store_list_accounts", () => []);
  const { scm } = await scmOver(bridge);
  let running = signInWithToken(scm);
  const question = await answer(scm, "ghp_token ");
  expect(question.kind === "text" && question.secret).toBe(true);
  expect(await running).toBe(true);
  running = forgetSignInToken(scm);
  await answer(scm, true);
  expect(await running).toBe(true);
  expect(bridge.callsOf("key_store_set")).toEqual([{ account: ACCOUNT, secret: "ghp_token " }]);
  expect(bridge.callsOf("key_store_delete")).toEqual([{ account: ACCOUNT }]);
});

it("a remote without an account is told so and nothing is stored", async () => {
  const bridge = new MockBridge().on("git_credential_account", () => null);
  const { scm, workspace } = await scmOver(bridge);
  expect(await signInWithToken(scm)).toBe(false);
  expect(workspace.view.get().notice?.text).toBe("This remote does not sign in with a stored token.");
  expect(bridge.callsOf("key_store_set")).toEqual([]);
});
