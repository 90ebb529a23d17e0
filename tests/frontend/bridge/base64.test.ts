import { BASE64_SLICE, base64ToBytes, bytesToBase64 } from "@src/bridge/base64";

// Node's own encoder is the oracle.
const oracle = (bytes: Uint8Array) => Buffer.from(bytes).toString("base64");

describe("Base64 of file contents", () => {
  const allBytes = Uint8Array.from({ length: 256 }, (_, i) => i);
  const acrossSlices = Uint8Array.from({ length: 2 * BASE64_SLICE + 7 }, (_, i) => (i * 31 + 7) & 0xff);
  const cases: [string, Uint8Array][] = [
    ["empty", new Uint8Array()],
    ["one byte (two padding characters)", Uint8Array.of(0xff)],
    ["two bytes (one padding character)", Uint8Array.of(0x00, 0x80)],
    ["all 256 byte values", allBytes],
    ["exactly one slice", acrossSlices.subarray(0, BASE64_SLICE)],
    ["one slice and one byte", acrossSlices.subarray(0, BASE64_SLICE + 1)],
    ["across two slice boundaries", acrossSlices],
  ];

  it.each(cases)("%s: encodes like the standard encoder and decodes back", (_, bytes) => {
    const text = bytesToBase64(bytes);
    expect(text).toBe(oracle(bytes));
    expect(Buffer.from(base64ToBytes(text)).equals(Buffer.from(bytes))).toBe(true);
  });

  it("decodes every byte value from a reply", () => {
    expect(Array.from(base64ToBytes(oracle(allBytes)))).toEqual(Array.from(allBytes));
  });
});
