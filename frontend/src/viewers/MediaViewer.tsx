// Audio and video in a tab, played from the file's asset URL (which answers
// byte ranges, so seeking works); a file the URL does not serve, or that the
// element cannot play, is unreadable.
import { useEffect, useState } from "react";
import { t } from "../i18n";
import { type Loaded, assetUrl, fetchAsset, reasonOf } from "./assetFile";

export function MediaViewer({ vault, path, kind, onUnreadable }: { vault: string; path: string; kind: "audio" | "video"; onUnreadable(reason: string): void }) {
  const [source, setSource] = useState<Loaded<string>>({ kind: "loading" });
  useEffect(() => {
    let cancelled = false;
    void assetUrl(vault, path)
      // the first byte only: whether the file is served at all
      .then(async (url) => (await fetchAsset(url, { headers: { Range: "bytes=0-0" } }), url))
      .then((url) => !cancelled && setSource({ kind: "ready", value: url }))
      .catch((error: unknown) => !cancelled && onUnreadable(reasonOf(error)));
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [vault, path]);
  if (source.kind !== "ready") return <p className="tw-viewer-loading">{t("viewer.loading")}</p>;
  const failed = () => onUnreadable("it cannot be played");
  return (
    <div className={`tw-viewer-media tw-viewer-${kind}`}>
      {kind === "audio" ? (
        <audio controls preload="metadata" src={source.value} onError={failed} />
      ) : (
        <video controls preload="metadata" src={source.value} onError={failed} />
      )}
    </div>
  );
}
