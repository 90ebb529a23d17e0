// Signing in to the code-hosting service with its device flow: a stored
// token that the service still accepts is used as it is; otherwise, once
// allowed, the service gives a one-time code, which is copied and entered on
// the service's page in the browser while the page asks the service, every
// `interval` seconds for about two minutes, whether it was entered. The
// token it then gives is stored, kept for avatars and checked.
import { invoke } from "../bridge";
import { errorText } from "../bridge/errors";
import { copyText } from "../export/clipboard";
import { t } from "../i18n";
import { type HostingPrompts, confirmed } from "./prompts";
import { SIGN_IN_SCOPES, TOKEN_ACCOUNT, clientId, rememberToken, signInReason } from "./service";

export interface SignedIn {
  readonly token: string;
  readonly login: string;
}

const POLL_WINDOW_S = 120;

// How many times a sign-in asks for the token before giving up.
export function pollAttempts(interval: number): number {
  return Math.max(1, Math.floor(POLL_WINDOW_S / interval));
}

const wait = (seconds: number) => new Promise<void>((resolve) => setTimeout(resolve, seconds * 1000));

async function accepted(token: string): Promise<SignedIn | null> {
  try {
    const user = await invoke("github_user", { token });
    return { token, login: user.login };
  } catch {
    return null;
  }
}

// Polls for the token of `deviceCode`: the token, or null after a told
// failure or when the attempts ran out.
async function pollForToken(prompts: HostingPrompts, id: string, deviceCode: string, interval: number): Promise<string | null> {
  for (let attempt = 0; attempt < pollAttempts(interval); attempt++) {
    await wait(interval);
    let poll;
    try {
      poll = await invoke("github_device_token", { clientId: id, deviceCode });
    } catch {
      continue;
    }
    if (poll.status === "pending") continue;
    if (poll.status === "failed") {
      prompts.notify({ kind: "error", text: poll.description });
      return null;
    }
    return poll.accessToken;
  }
  prompts.notify({ kind: "error", text: t("hosting.timedOut") });
  return null;
}

export async function signIn(prompts: HostingPrompts): Promise<SignedIn | null> {
  const id = clientId();
  const reason = signInReason(id);
  if (reason !== null) {
    prompts.notify({ kind: "info", text: reason });
    return null;
  }
  const stored = await invoke("key_store_get", { account: TOKEN_ACCOUNT }).catch(() => null);
  if (stored !== null) {
    const user = await accepted(stored);
    if (user !== null) {
      rememberToken(user.token);
      return user;
    }
  }
  if (!(await confirmed(prompts, t("hosting.signInTitle"), t("hosting.signInText"), t("hosting.allow")))) return null;
  let code;
  try {
    code = await invoke("github_device_code", { clientId: id, scopes: SIGN_IN_SCOPES });
  } catch (error) {
    prompts.notify({ kind: "error", text: errorText(error) });
    return null;
  }
  if (!(await confirmed(prompts, t("hosting.codeTitle", { code: code.userCode }), t("hosting.codeText"), t("hosting.copyAndContinue")))) return null;
  await copyText(code.userCode).catch(() => {});
  await invoke("open_url", { url: code.verificationUri }).catch(() => {});
  prompts.notify({ kind: "info", text: t("hosting.enterCode", { url: code.verificationUri, code: code.userCode }) });
  const token = await pollForToken(prompts, id, code.deviceCode, code.interval);
  if (token === null) return null;
  try {
    await invoke("key_store_set", { account: TOKEN_ACCOUNT, secret: token });
  } catch (error) {
    prompts.notify({ kind: "error", text: errorText(error) });
  }
  rememberToken(token);
  const user = await accepted(token);
  if (user === null) prompts.notify({ kind: "error", text: t("hosting.notAccepted") });
  else prompts.notify({ kind: "info", text: t("hosting.signedIn", { login: user.login }) });
  return user;
}
