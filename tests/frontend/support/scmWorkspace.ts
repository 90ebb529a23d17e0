// A vault workspace over a mock bridge whose repository answers `status`,
// with its source control read once, and a way to answer the questions
// source control asks in turn.
import type { RepositoryStatus } from "@src/commands";
import { type Scm, type ScmQuestion, scmOf } from "@src/scm/context";
import { openVaultSession } from "@src/vault/session";
import { Workspace } from "@src/workspace/workspace";
import { MemoryFs } from "@support/memoryFs";
import { MockBridge } from "@support/mockBridge";
import { statusOf } from "@support/gitStatus";

const MANIFEST = JSON.stringify({ displayName: "Notes", vaultID: "v", schemaVersion: 2 });

export async function scmOver(bridge: MockBridge, status: RepositoryStatus = statusOf([])): Promise<{ scm: Scm; workspace: Workspace }> {
  bridge.on("git_is_repository", () => true);
  if (!bridge.answers("git_status")) bridge.on("git_status", () => status);
  const fs = new MemoryFs({ ".tarnwick/vault.json": MANIFEST, "a.md": "A" });
  const session = await openVaultSession({ id: "v1", displayName: "Notes", location: "/n" }, fs, false);
  await session.firstOpen;
  const workspace = new Workspace(session);
  const scm = scmOf(workspace);
  await scm.repository.refresh();
  return { scm, workspace };
}

// The next question asked, once it is asked.
export async function nextQuestion(scm: Scm): Promise<ScmQuestion> {
  await vi.waitFor(() => expect(scm.view.get().question).not.toBeNull());
  return scm.view.get().question!;
}

// Answers the next question: true/false for a confirmation, an id for a
// choice or a picker, a text for a line of text; null cancels.
export async function answer(scm: Scm, value: string | boolean | null): Promise<ScmQuestion> {
  const question = await nextQuestion(scm);
  if (question.kind === "confirm") question.answer(value === true);
  else if (question.kind === "choice" || question.kind === "pick" || question.kind === "text") question.answer(value as string | null);
  else throw new Error(`no plain answer for a ${question.kind} question`);
  return question;
}
