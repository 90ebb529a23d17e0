// A vault file for a viewer: its asset URL, fetched as the page fetches any
// URL; a status other than success makes it unreadable. The page is never
// sent to the URL itself: pictures, PDFs, audio and video are all shown or
// played from fetched bytes.
import { errorText, invoke } from "../bridge";

export type Loaded<T> = { readonly kind: "loading" } | { readonly kind: "ready"; readonly value: T } | { readonly kind: "unreadable"; readonly reason: string };

export async function assetUrl(vault: string, path: string): Promise<string> {
  return invoke("fs_asset_url", { vault, path });
}

export async function fetchAsset(url: string, init?: RequestInit): Promise<Response> {
  const response = await fetch(url, init);
  if (!response.ok) throw new Error(`status ${response.status}`);
  return response;
}

export const reasonOf = (error: unknown) => (error instanceof Error ? error.message : errorText(error));
