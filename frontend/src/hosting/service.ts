// The code-hosting service as the page knows it: its host, the secret-store
// account of its access token, the scopes a sign-in asks for, the build's
// OAuth client id (empty in a build without sign-in), and the token of this
// page's sign-in, which the history's avatar requests carry.
import { buildSettings } from "../commands/buildSettings";
import { t } from "../i18n";

export const SERVICE_HOST = "github.com";
export const TOKEN_ACCOUNT = `git:${SERVICE_HOST}`;
export const SIGN_IN_SCOPES = "repo workflow user:email read:user";

export function clientId(): string {
  return buildSettings().githubClientId;
}

// Why sign-in cannot be offered, or null when it can.
export function signInReason(id: string = clientId()): string | null {
  return id === "" ? t("hosting.noClientId") : null;
}

let token: string | null = null;

export function rememberToken(value: string): void {
  token = value;
}

export function knownToken(): string | null {
  return token;
}
