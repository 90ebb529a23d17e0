// The default application for Markdown files: asked for when the settings
// panel opens; "Make Tarnwick the Default" claims it, then asks again, up to
// 5 more times 800 ms apart, until the answer names this application.
import type { MarkdownHandler } from "../commands";
import { errorText, invoke } from "../bridge";
import { trace } from "../diagnostics";

export const REPEATS = 5;
export const REPEAT_AFTER_MS = 800;

export function queryDefaultApp(): Promise<MarkdownHandler> {
  return invoke("markdown_default_app");
}

export type ClaimResult = { readonly ok: true; readonly handler: MarkdownHandler } | { readonly ok: false; readonly error: string };

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function makeDefault(): Promise<ClaimResult> {
  try {
    await invoke("claim_markdown_default");
    let handler = await queryDefaultApp();
    for (let repeat = 0; repeat < REPEATS && !handler.isThisApp; repeat++) {
      await wait(REPEAT_AFTER_MS);
      handler = await queryDefaultApp();
    }
    trace("defaultApp.claim", { isThisApp: handler.isThisApp });
    return { ok: true, handler };
  } catch (error) {
    trace("defaultApp.claim", { failed: errorText(error) });
    return { ok: false, error: errorText(error) };
  }
}
