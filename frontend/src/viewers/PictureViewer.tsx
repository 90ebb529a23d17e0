// A picture in a tab: fitted to the pane or at its own size. An SVG is shown
// only as a picture, so nothing in it runs.
import { useEffect, useState } from "react";
import { t } from "../i18n";
import { type Loaded, assetUrl, fetchAsset, reasonOf } from "./assetFile";

export function PictureViewer({ vault, path, name, onUnreadable }: { vault: string; path: string; name: string; onUnreadable(reason: string): void }) {
  const [picture, setPicture] = useState<Loaded<string>>({ kind: "loading" });
  const [actual, setActual] = useState(false);
  useEffect(() => {
    let url: string | null = null;
    let cancelled = false;
    void assetUrl(vault, path)
      .then((asset) => fetchAsset(asset))
      .then((response) => response.blob())
      .then((blob) => {
        url = URL.createObjectURL(blob);
        if (!cancelled) setPicture({ kind: "ready", value: url });
      })
      .catch((error: unknown) => {
        if (!cancelled) onUnreadable(reasonOf(error));
      });
    return () => {
      cancelled = true;
      if (url !== null) URL.revokeObjectURL(url);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [vault, path]);
  if (picture.kind !== "ready") return <p className="tw-viewer-loading">{t("viewer.loading")}</p>;
  return (
    <div className="tw-viewer-picture" data-fit={actual ? "actual" : "fit"}>
      <div className="tw-viewer-tools">
        <button type="button" className="tw-bar-button" data-action="zoom" onClick={() => setActual(!actual)}>
          {actual ? t("viewer.fitWidth") : t("viewer.actualSize")}
        </button>
      </div>
      <div className="tw-viewer-canvas">
        <img src={picture.value} alt={name} draggable={false} onError={() => onUnreadable("not a picture")} />
      </div>
    </div>
  );
}
