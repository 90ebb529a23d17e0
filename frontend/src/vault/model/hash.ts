// The content hash of a note: 64-bit FNV-1a over the text's UTF-8 bytes, as
// lower-case hexadecimal without leading zeros. Every note is hashed at each
// open, so the 64 bits are two 32-bit halves in plain numbers (a BigInt per
// byte costs several times as much).

const utf8 = new TextEncoder();

// The FNV prime is 2^40 + 0x1b3: a product is the hash times 0x1b3, plus the
// low half shifted by 40 bits, which lands in the high half shifted by 8.
const PRIME_LOW = 0x1b3;

export function contentHash(text: string): string {
  let high = 0xcbf29ce4;
  let low = 0x84222325;
  const bytes = utf8.encode(text);
  for (let i = 0; i < bytes.length; i++) {
    low = (low ^ bytes[i]) >>> 0;
    const product = low * PRIME_LOW; // below 2^41: exact
    high = (Math.imul(high, PRIME_LOW) + (low << 8) + Math.floor(product / 0x1_0000_0000)) >>> 0;
    low = product >>> 0;
  }
  return high === 0 ? low.toString(16) : high.toString(16) + low.toString(16).padStart(8, "0");
}
