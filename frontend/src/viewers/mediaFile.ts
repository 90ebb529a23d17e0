// Audio and video for their elements: the web view's media player cannot read
// the asset scheme (its element fails as if the file were of no known format),
// so the file is fetched from its asset URL and played from an object URL of
// its bytes, which plays and seeks. A file too large to hold in memory is
// refused by its length before its bytes are read; "Open in Default App"
// still plays it.
import { fetchAsset } from "./assetFile";

export const LARGEST_MEDIA_BYTES = 256 * 1024 * 1024;

const megabytes = (bytes: number) => Math.ceil(bytes / (1024 * 1024));

// An object URL of the file's bytes; the caller revokes it.
export async function mediaObjectUrl(url: string, largest = LARGEST_MEDIA_BYTES): Promise<string> {
  const response = await fetchAsset(url);
  const length = Number(response.headers.get("Content-Length") ?? NaN);
  if (Number.isFinite(length) && length > largest) {
    await response.body?.cancel();
    throw new Error(`it is too large to play here (${megabytes(length)} MB)`);
  }
  const bytes = await response.blob();
  // A length not told, or not the one told: the bytes read decide.
  if (bytes.size > largest) throw new Error(`it is too large to play here (${megabytes(bytes.size)} MB)`);
  return URL.createObjectURL(bytes);
}
