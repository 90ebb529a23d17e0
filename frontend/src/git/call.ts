// Every Git call of the page goes through here: timed, written to the Git
// call log, its rejection turned into the page's error (a GitError keeps a
// known code), and its reply deep-copied and frozen.
import type { CommandArgs, CommandName, CommandResult } from "../commands";
import { type Frozen, frozenCopy, invoke } from "../bridge";
import { errorText } from "../bridge/errors";
import type { InvokeRest } from "../bridge/native";
import { type GitLog, gitCallLine, gitLog } from "./log";

export type GitCommand = Extract<CommandName, `git_${string}`>;

export async function callGit<C extends GitCommand>(
  command: C,
  ...rest: InvokeRest<C>
): Promise<Frozen<CommandResult<C>>> {
  return callGitWith(gitLog, () => performance.now(), command, ...rest);
}

export async function callGitWith<C extends GitCommand>(
  log: GitLog,
  now: () => number,
  command: C,
  ...rest: InvokeRest<C>
): Promise<Frozen<CommandResult<C>>> {
  const args = (rest[0] ?? {}) as CommandArgs<C> & Record<string, unknown>;
  const started = now();
  try {
    const reply = await invoke(command, ...rest);
    log.append(gitCallLine(command, args, now() - started));
    return frozenCopy(reply);
  } catch (error) {
    log.append(`${gitCallLine(command, args, now() - started)}\n${errorText(error)}`);
    throw error;
  }
}
