// Which viewer shows an attachment, by its extension.
import { extensionOf } from "../vault/model/layout";

export type ViewerKind = "picture" | "pdf" | "audio" | "video" | "none";

const KINDS: Readonly<Record<string, ViewerKind>> = {
  avif: "picture", bmp: "picture", gif: "picture", jpeg: "picture", jpg: "picture", png: "picture", svg: "picture", webp: "picture",
  pdf: "pdf",
  flac: "audio", m4a: "audio", mp3: "audio", ogg: "audio", wav: "audio",
  webm: "video", "3gp": "video", mkv: "video", mov: "video", mp4: "video", ogv: "video",
};

export const viewerKind = (path: string): ViewerKind => KINDS[extensionOf(path)] ?? "none";
