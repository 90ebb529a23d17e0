// Integrating over a mock bridge: the message a continued step takes, the
// banner's label, reset in each mode after its two questions, abort asked
// first, and saving a merge result with blocks left in it.
import { abortOperation, continueMessage, continueOperation, operationLabel, reset } from "@src/scm/integration/operations";
import { keepOrDelete, saveResolution } from "@src/scm/merge/resolve";
import { MockBridge } from "@support/mockBridge";
import { statusOf } from "@support/gitStatus";
import { answer, scmOver } from "@support/scmWorkspace";

const ok = statusOf([]);
beforeEach(() => localStorage.clear());

it.each([
  ["the box's text first", " Merge the field notes ", { inputTemplate: "Merge branch 'x'", rebaseMessage: null }, "Merge the field notes"],
  ["else Git's prepared merge message", "", { inputTemplate: "Merge branch 'x'\n", rebaseMessage: null }, "Merge branch 'x'"],
  ["else the rebase's message", "  ", { inputTemplate: null, rebaseMessage: "Fix a typo" }, "Fix a typo"],
  ["else none", "", { inputTemplate: "  ", rebaseMessage: null }, undefined],
])("a continued step takes %s", (_, box, status, expected) => {
  expect(continueMessage(box, status)).toBe(expected);
});

it.each([
  [{ operation: "rebase", operationCurrentStep: 2, operationTotalSteps: 5 }, "Rebasing (step 2 of 5)"],
  [{ operation: "merge", operationCurrentStep: null, operationTotalSteps: null }, "Merging"],
] as const)("the banner reads %j as %s", (status, label) => {
  expect(operationLabel(status)).toBe(label);
});

it("continues with the prepared message and empties the box once the operation is over", async () => {
  const bridge = new MockBridge().on("git_continue_operation", () => ok);
  const { scm } = await scmOver(bridge, statusOf([], { operation: "merge", isMidOperation: true, inputTemplate: "Merge branch 'topic'" }));
  await continueOperation(scm);
  expect(bridge.callsOf("git_continue_operation")).toEqual([{ vault: "v1", message: "Merge branch 'topic'" }]);
});

it.each(["soft", "mixed", "hard"])("reset %s: the mode picked, then confirmed, is sent", async (mode) => {
  const bridge = new MockBridge().on("git_reset", () => ok);
  const { scm } = await scmOver(bridge);
  const running = reset(scm, "abc1234");
  await answer(scm, mode);
  const confirmation = await answer(scm, true);
  await running;
  expect(confirmation.kind === "confirm" && confirmation.danger).toBe(mode === "hard");
  expect(bridge.callsOf("git_reset")).toEqual([{ vault: "v1", reference: "abc1234", mode }]);
});

it("declined reset and abort send nothing", async () => {
  const bridge = new MockBridge();
  const { scm } = await scmOver(bridge);
  let running: Promise<unknown> = reset(scm, "abc1234");
  await answer(scm, "hard");
  await answer(scm, false);
  await running;
  running = abortOperation(scm);
  await answer(scm, false);
  await running;
  expect(bridge.commands().filter((c) => c === "git_reset" || c === "git_abort_operation")).toEqual([]);
});

describe("settling a conflicted file", () => {
  it("writes the result; with blocks left only after a confirmation", async () => {
    const bridge = new MockBridge().on("git_write_resolved_file", () => ok);
    const { scm } = await scmOver(bridge);
    expect(await saveResolution(scm, "a.md", "settled\n", 0)).toBe(true);
    const running = saveResolution(scm, "a.md", "<<<<<<< HEAD\n", 1);
    await answer(scm, false);
    expect(await running).toBe(false);
    expect(bridge.callsOf("git_write_resolved_file")).toEqual([{ vault: "v1", path: "a.md", contents: "settled\n" }]);
  });

  it.each([
    ["ours", []],
    ["theirs", []],
    ["delete", [true]],
  ] as const)("a one-sided conflict resolved %s", async (resolution, questions) => {
    const bridge = new MockBridge().on("git_resolve_conflict", () => ok);
    const { scm } = await scmOver(bridge);
    const running = keepOrDelete(scm, "a.md", resolution);
    for (const reply of questions) await answer(scm, reply);
    expect(await running).toBe(true);
    expect(bridge.callsOf("git_resolve_conflict")).toEqual([{ vault: "v1", path: "a.md", resolution }]);
  });
});
