// Audio and video in a tab, played from the file's bytes fetched from its
// asset URL (see mediaFile.ts); a file the URL does not serve, one too large
// to hold, or one the element cannot play, is unreadable.
import { useEffect, useState } from "react";
import { t } from "../i18n";
import { type Loaded, assetUrl, reasonOf } from "./assetFile";
import { mediaObjectUrl } from "./mediaFile";

export function MediaViewer({ vault, path, kind, onUnreadable }: { vault: string; path: string; kind: "audio" | "video"; onUnreadable(reason: string): void }) {
  const [source, setSource] = useState<Loaded<string>>({ kind: "loading" });
  useEffect(() => {
    let cancelled = false;
    let made: string | null = null;
    setSource({ kind: "loading" });
    void assetUrl(vault, path)
      .then(mediaObjectUrl)
      .then((url) => {
        if (cancelled) return URL.revokeObjectURL(url);
        made = url;
        setSource({ kind: "ready", value: url });
      })
      .catch((error: unknown) => !cancelled && onUnreadable(reasonOf(error)));
    return () => {
      cancelled = true;
      if (made !== null) URL.revokeObjectURL(made);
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
