// Bytes as standard Base64 with padding, the form file contents cross in.
// Encoding goes through a Latin-1 string built in slices (one spread of a
// whole large file would overflow the argument limit) and one Base64 pass.

export const BASE64_SLICE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let latin1 = "";
  for (let start = 0; start < bytes.length; start += BASE64_SLICE)
    latin1 += String.fromCharCode(...bytes.subarray(start, start + BASE64_SLICE));
  return btoa(latin1);
}

export function base64ToBytes(text: string): Uint8Array {
  const latin1 = atob(text);
  const bytes = new Uint8Array(latin1.length);
  for (let i = 0; i < latin1.length; i++) bytes[i] = latin1.charCodeAt(i);
  return bytes;
}
