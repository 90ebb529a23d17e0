// Publishing over a mock bridge: the stored sign-in used, a taken name asked
// again, then the repository created, added as "origin" and pushed to, and
// the page opened when asked.
import { publishToGitHub } from "@src/hosting/publish";
import type { HostingPrompts } from "@src/hosting/prompts";
import type { ScmQuestion } from "@src/scm/context";
import { MockBridge } from "@support/mockBridge";
import { statusOf } from "@support/gitStatus";
import { scmOver } from "@support/scmWorkspace";

// Answers each question with the next scripted value.
function scripted(answers: unknown[]) {
  const asked: ScmQuestion[] = [];
  const page: HostingPrompts = {
    ask: async <T,>(make: (answer: (value: T) => void) => ScmQuestion) => {
      let value: unknown;
      const question = make((v) => (value = v));
      asked.push(question);
      question.answer(answers.shift() as never);
      return value as T;
    },
    notify: () => {},
  };
  return { page, asked };
}

beforeEach(() => {
  localStorage.clear();
  vi.stubEnv("VITE_TARNWICK_GITHUB_CLIENT_ID", "Iv1.0123456789abcdef");
});
afterEach(() => {
  vi.unstubAllEnvs();
  vi.useRealTimers();
});

it("asks again while the name is taken, then creates, adds origin, pushes and opens the page", async () => {
  const created = { fullName: "ada/Field-Notes-2", htmlUrl: "https://github.com/ada/Field-Notes-2", cloneUrl: "https://github.com/ada/Field-Notes-2.git", sshUrl: "", defaultBranch: "main", private: true };
  const bridge = new MockBridge()
    .on("key_store_get", () => "gho_stored")
    .on("github_user", () => ({ login: "ada", name: null }))
    .on("github_repository_exists", (args) => args.name === "Notes")
    .on("github_create_repository", () => created)
    .on("git_add_remote", () => [{ name: "origin", fetchUrl: created.cloneUrl, pushUrl: created.cloneUrl }])
    .on("git_push", () => statusOf([], { upstream: "origin/main" }));
  const { scm } = await scmOver(bridge);
  const { page, asked } = scripted(["Notes", "private", "Field Notes 2", "public", "open"]);
  vi.useFakeTimers();
  const running = publishToGitHub(scm, page);
  await vi.runAllTimersAsync();
  expect(await running).toBe(true);
  const texts = asked.filter((q) => q.kind === "text");
  expect(texts.map((q) => q.kind === "text" && q.value)).toEqual(["Notes", "Notes"]);
  expect(texts[1].title).toBe("ada/Notes exists already; choose another name");
  const visibility = asked.find((q) => q.kind === "pick");
  expect(visibility?.kind === "pick" && visibility.items.map((i) => i.label)).toEqual(["private:Notes", "public:Notes"]);
  expect(bridge.callsOf("github_repository_exists")).toEqual([
    { token: "gho_stored", owner: "ada", name: "Notes" },
    { token: "gho_stored", owner: "ada", name: "Field-Notes-2" },
  ]);
  expect(bridge.callsOf("github_create_repository")).toEqual([{ token: "gho_stored", name: "Field-Notes-2", private: false }]);
  expect(bridge.callsOf("git_add_remote")).toEqual([{ vault: "v1", name: "origin", url: created.cloneUrl }]);
  expect(bridge.callsOf("git_push")).toEqual([{ vault: "v1", remote: "origin", forceWithLease: false }]);
  expect(asked.at(-1)?.title).toBe('Successfully published the "ada/Field-Notes-2" repository to GitHub.');
  expect(bridge.callsOf("open_url")).toEqual([{ url: created.htmlUrl }]);
});
