// The typed call of the page: one command with its argument object; a
// rejection arrives as the page's own error (see ./errors), told which vault
// and which one path the call concerned.
import type { CommandArgs, CommandName, CommandResult } from "../commands";
import { type CallSubject, toPageError } from "./errors";
import { type InvokeOptions, type InvokeRest, invokeNative } from "./native";

function subjectOf(args: unknown): CallSubject {
  if (typeof args !== "object" || args === null) return {};
  const record = args as Record<string, unknown>;
  return {
    ...(typeof record.vault === "string" ? { vault: record.vault } : {}),
    ...(typeof record.path === "string" ? { path: record.path } : {}),
  };
}

export async function invoke<C extends CommandName>(cmd: C, ...rest: InvokeRest<C>): Promise<CommandResult<C>> {
  const [args] = rest as [CommandArgs<C> | undefined, InvokeOptions | undefined];
  try {
    return await invokeNative(cmd, ...rest);
  } catch (rejection) {
    throw toPageError(rejection, subjectOf(args));
  }
}

// For calls whose failure the page ignores by design (acknowledgements,
// diagnostics, the window background, leaving a watch).
export function invokeQuietly<C extends CommandName>(cmd: C, ...rest: InvokeRest<C>): void {
  invokeNative(cmd, ...rest).catch(() => {});
}
