// The secret-store account whose token an HTTP(S) remote signs in with:
// whether a token is stored for it (the "signed in" mark), storing a typed
// personal access token for it, and forgetting it.
import { invoke } from "../../bridge";
import { callGit } from "../../git/call";
import { t } from "../../i18n";
import type { Scm } from "../context";

export interface RemoteAccount {
  readonly account: string;
  readonly signedIn: boolean;
}

// Null for a remote that signs in some other way (SSH, a file path).
export async function remoteAccount(scm: Scm): Promise<RemoteAccount | null> {
  const account = await callGit("git_credential_account", { vault: scm.vault }).catch(() => null);
  if (account === null) return null;
  const accounts = await invoke("key_store_list_accounts", {}).catch(() => [] as string[]);
  return { account, signedIn: accounts.includes(account) };
}

async function accountOrTell(scm: Scm): Promise<string | null> {
  const found = await remoteAccount(scm);
  if (found === null) scm.workspace.notify("info", t("scm.account.none"));
  return found?.account ?? null;
}

export async function signInWithToken(scm: Scm): Promise<boolean> {
  const account = await accountOrTell(scm);
  if (account === null) return false;
  const token = await scm.askText(t("scm.account.tokenTitle"), t("scm.account.tokenLabel", { account }), t("scm.account.save"), { secret: true });
  if (token === null) return false;
  try {
    await invoke("key_store_set", { account, secret: token });
    scm.workspace.notify("info", t("scm.account.saved"));
    return true;
  } catch (error) {
    scm.repository.failed(error);
    return false;
  }
}

export async function forgetSignInToken(scm: Scm): Promise<boolean> {
  const account = await accountOrTell(scm);
  if (account === null) return false;
  if (!(await scm.confirm(t("scm.account.forgetTitle"), t("scm.account.forgetText", { account }), t("scm.account.forget"), true))) return false;
  try {
    await invoke("key_store_delete", { account });
    scm.workspace.notify("info", t("scm.account.forgotten"));
    return true;
  } catch (error) {
    scm.repository.failed(error);
    return false;
  }
}
