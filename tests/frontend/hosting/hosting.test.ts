// The code-hosting flows over a mock bridge, with fake timers: a build
// without a client id, the device flow's polling (how many polls, when,
// "pending", "failed", giving up), a stored token still accepted, and the
// names a repository is offered under.
import { repositoryName } from "@src/hosting/publish";
import type { HostingNotice, HostingPrompts } from "@src/hosting/prompts";
import { knownToken } from "@src/hosting/service";
import { pollAttempts, signIn } from "@src/hosting/signIn";
import { MockBridge } from "@support/mockBridge";

function prompts(answers: boolean[] = [true, true]) {
  const notices: HostingNotice[] = [];
  const titles: string[] = [];
  const page: HostingPrompts = {
    ask: async <T,>(make: (answer: (value: T) => void) => import("@src/scm/context").ScmQuestion) => {
      let value: unknown;
      const question = make((v) => (value = v));
      titles.push(question.title);
      if (question.kind === "confirm") question.answer(answers.shift() ?? false);
      return value as T;
    },
    notify: (notice) => notices.push(notice),
  };
  return { page, notices, titles };
}

function deviceBridge(interval: number, poll: (n: number) => unknown) {
  let polls = 0;
  const bridge = new MockBridge()
    .on("key_store_get", () => null)
    .on("github_device_code", () => ({ deviceCode: "dev-1", userCode: "WDJB-MJHT", verificationUri: "https://github.com/login/device", interval, expiresIn: 900 }))
    .on("github_device_token", () => poll(++polls))
    .on("github_user", (args) => ({ login: `login-of-${String(args.token)}`, name: null }));
  return { bridge, polls: () => polls };
}

beforeEach(() => {
  vi.stubEnv("VITE_TARNWICK_GITHUB_CLIENT_ID", "Iv1.0123456789abcdef");
  vi.useFakeTimers();
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.useRealTimers();
});

it("a build without a client id does not sign in and says why", async () => {
  vi.stubEnv("VITE_TARNWICK_GITHUB_CLIENT_ID", "");
  const bridge = new MockBridge();
  const { page, notices } = prompts();
  expect(await signIn(page)).toBeNull();
  expect(notices).toEqual([{ kind: "info", text: "This build has no GitHub sign-in" }]);
  expect(bridge.calls).toEqual([]);
});

it.each([
  [5, 24],
  [7, 17],
  [120, 1],
  [200, 1],
])("with the interval %i s it polls at most %i times, then gives up with the time-out text", async (interval, attempts) => {
  expect(pollAttempts(interval)).toBe(attempts);
  const { bridge, polls } = deviceBridge(interval, () => ({ status: "pending" }));
  const { page, notices } = prompts();
  const running = signIn(page);
  await vi.advanceTimersByTimeAsync(interval * 1000 * attempts + 60_000);
  expect(await running).toBeNull();
  expect(polls()).toBe(attempts);
  expect(notices.at(-1)).toEqual({ kind: "error", text: "Timed out waiting for the one-time code to be entered." });
  expect(bridge.callsOf("github_device_code")).toEqual([{ clientId: "Iv1.0123456789abcdef", scopes: "repo workflow user:email read:user" }]);
  expect(bridge.callsOf("open_url")).toEqual([{ url: "https://github.com/login/device" }]);
});

it("with the interval 200 s the one poll comes after 200 s, not before", async () => {
  const { polls } = deviceBridge(200, () => ({ status: "pending" }));
  const running = signIn(prompts().page);
  await vi.advanceTimersByTimeAsync(199_900);
  expect(polls()).toBe(0);
  await vi.advanceTimersByTimeAsync(200);
  expect(polls()).toBe(1);
  await running;
});

it("goes on past pending answers and failed polls, and stores the token it is given", async () => {
  const { bridge, polls } = deviceBridge(5, (n) => (n === 1 ? { status: "pending" } : n === 2 ? Promise.reject("connection reset") : { status: "ok", accessToken: "gho_new" }));
  const { page, titles } = prompts();
  const running = signIn(page);
  await vi.advanceTimersByTimeAsync(15_000);
  expect(await running).toEqual({ token: "gho_new", login: "login-of-gho_new" });
  expect(polls()).toBe(3);
  expect(titles).toEqual(["Sign in", "Your Code: WDJB-MJHT"]);
  expect(bridge.callsOf("key_store_set")).toEqual([{ account: "git:github.com", secret: "gho_new" }]);
  expect(knownToken()).toBe("gho_new");
});

it("a failed poll ends the sign-in with the service's description", async () => {
  const { polls } = deviceBridge(5, () => ({ status: "failed", error: "access_denied", description: "The user has denied your application access." }));
  const { page, notices } = prompts();
  const running = signIn(page);
  await vi.advanceTimersByTimeAsync(60_000);
  expect(await running).toBeNull();
  expect(polls()).toBe(1);
  expect(notices.at(-1)).toEqual({ kind: "error", text: "The user has denied your application access." });
});

it("a stored token the service accepts signs in without asking; declining the question ends it", async () => {
  let bridge = new MockBridge().on("key_store_get", () => "gho_stored").on("github_user", () => ({ login: "ada", name: null }));
  let flow = prompts([]);
  expect(await signIn(flow.page)).toEqual({ token: "gho_stored", login: "ada" });
  expect(flow.titles).toEqual([]);
  bridge = new MockBridge().on("key_store_get", () => "gho_revoked").on("github_user", () => Promise.reject("Bad credentials"));
  flow = prompts([false]);
  expect(await signIn(flow.page)).toBeNull();
  expect(bridge.callsOf("github_device_code")).toEqual([]);
});

it.each([
  ["a b!", "a-b-"],
  ["  Field Notes  ", "Field-Notes"],
  ["notes_2024.v1", "notes_2024.v1"],
  ["Café/Ümlaut", "Caf---mlaut"],
])("the name %j is offered as %j", (typed, offered) => {
  expect(repositoryName(typed)).toBe(offered);
});
