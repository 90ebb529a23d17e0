// Commits of a repository on the code-hosting service: its owner and name
// read from the remote's address, and each author's avatar, asked once per
// commit shown with the token of this page's sign-in, if any (a failure
// counts as no avatar).
import { invoke } from "../bridge";
import { trace } from "../diagnostics";
import { SERVICE_HOST, knownToken } from "../hosting/service";

const HOST = SERVICE_HOST;

// "https://github.com/owner/repo(.git)", "git@github.com:owner/repo.git",
// "ssh://git@github.com/owner/repo": the owner and the repository.
export function hostedRepository(remoteUrl: string | null): { owner: string; repo: string } | null {
  if (remoteUrl === null) return null;
  const scp = /^[^@/]+@([^:/]+):([^/]+)\/([^/]+?)(?:\.git)?\/?$/.exec(remoteUrl);
  if (scp !== null) return scp[1].toLowerCase() === HOST ? { owner: scp[2], repo: scp[3] } : null;
  try {
    const url = new URL(remoteUrl);
    const [owner, repo] = url.pathname.replace(/^\/+/, "").replace(/\/+$/, "").split("/");
    if (url.hostname.toLowerCase() !== HOST || owner === undefined || repo === undefined || repo === "") return null;
    return { owner, repo: repo.replace(/\.git$/, "") };
  } catch {
    return null;
  }
}

const avatars = new Map<string, Promise<string | null>>();

export function commitAvatar(remoteUrl: string | null, sha: string): Promise<string | null> | null {
  const hosted = hostedRepository(remoteUrl);
  if (hosted === null) return null;
  const key = `${hosted.owner}/${hosted.repo}@${sha}`;
  let avatar = avatars.get(key);
  if (avatar === undefined) {
    const token = knownToken();
    avatar = invoke("github_commit_avatar", { ...(token === null ? {} : { token }), owner: hosted.owner, repo: hosted.repo, sha }).then(
      (url) => (typeof url === "string" && url.startsWith("data:image/") ? url : null),
      (error: unknown) => {
        trace("scm.avatarFailed", { error: String(error) });
        return null;
      },
    );
    avatars.set(key, avatar);
  }
  return avatar;
}
