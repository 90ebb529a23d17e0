// The password of an HTTPS remote, asked when Git could not sign in: the
// person gives a user name and then the password (a token for the big code
// hosts), which is kept in the secret store under the account Git reads it
// from, and the operation runs exactly once more. The user name is not kept:
// Git finds the password by the account alone. Cancelling, an empty answer,
// a remote without an account, or a failed save leave the first error.
import { invoke } from "../../bridge";
import { GitError } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import type { ScmQuestion } from "../context";

export interface CredentialPrompts {
  // A line of text; a secret one is hidden as it is typed; null cancels.
  ask(title: string, label: string, options: { secret?: boolean; hint?: string }): Promise<string | null>;
}

// The prompts as text questions of a dialog host (source control's, or the
// code-hosting flows').
export function credentialPrompts(host: { ask<T>(make: (answer: (value: T) => void) => ScmQuestion): Promise<T> }): CredentialPrompts {
  return {
    ask: (title, label, options) => host.ask<string | null>((answer) => ({ kind: "text", title, label, confirm: t("scm.credentials.continue"), ...options, answer })),
  };
}

const TOKEN_HOSTS = ["github.com", "gitlab.com", "bitbucket.org"];

function parsed(url: string): URL | null {
  try {
    return new URL(url);
  } catch {
    return null;
  }
}

function needsCredentials(error: unknown, url: string | null): url is string {
  return error instanceof GitError && error.code === "authenticationFailed" && url !== null && url.startsWith("http");
}

// Asks for the user name and password of `url` and stores the password;
// false when nothing was stored.
async function askAndStorePassword(prompts: CredentialPrompts, url: string): Promise<boolean> {
  const account = await callGit("git_credential_account_for_url", { url }).catch(() => null);
  const address = parsed(url);
  if (account === null || address === null) return false;
  const scheme = `${address.protocol}//`;
  const origin = `${scheme}${address.host}`;
  const user = await prompts.ask(t("scm.credentials.title", { host: address.host }), t("scm.credentials.user", { origin }), {});
  if (user === null || user === "") return false;
  const hint = TOKEN_HOSTS.includes(address.hostname.toLowerCase()) ? t("scm.credentials.tokenHint") : undefined;
  const password = await prompts.ask(t("scm.credentials.title", { host: address.host }), t("scm.credentials.password", { user: `${scheme}${user}@${address.host}` }), { secret: true, hint });
  if (password === null || password === "") return false;
  try {
    await invoke("key_store_set", { account, secret: password });
    return true;
  } catch {
    return false;
  }
}

// Runs `operation`; when it fails for want of credentials of an HTTP(S)
// `url`, asks for them once and runs it again. A failure that is not
// retried throws the first error, a failed retry its own.
export async function withCredentials<T>(prompts: CredentialPrompts, url: string | null, operation: () => Promise<T>): Promise<T> {
  try {
    return await operation();
  } catch (error) {
    if (!needsCredentials(error, url)) throw error;
    if (!(await askAndStorePassword(prompts, url))) throw error;
  }
  return operation();
}
