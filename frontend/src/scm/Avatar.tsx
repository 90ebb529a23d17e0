// An author's picture beside a commit, when its repository is on the
// code-hosting service and the service has one; else the author's initials.
import { useEffect, useState } from "react";
import { commitAvatar } from "./hosting";

export function Avatar({ remoteUrl, sha, name }: { remoteUrl: string | null; sha: string; name: string }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let cancelled = false;
    void commitAvatar(remoteUrl, sha)?.then((found) => !cancelled && setUrl(found));
    return () => {
      cancelled = true;
    };
  }, [remoteUrl, sha]);
  const initials = name
    .split(/\s+/)
    .filter((w) => w !== "")
    .slice(0, 2)
    .map((w) => [...w][0]?.toUpperCase() ?? "")
    .join("");
  return url !== null ? <img className="tw-avatar" src={url} alt="" /> : <span className="tw-avatar tw-avatar-initials" aria-hidden="true">{initials}</span>;
}
