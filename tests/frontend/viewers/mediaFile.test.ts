// The bytes behind the audio and video elements: fetched whole from the asset
// URL into an object URL, refused when the URL does not serve them or when
// they are too large to hold (by the told length before the body is read).
import { mediaObjectUrl } from "@src/viewers/mediaFile";

interface Served {
  status: number;
  bytes: number;
  length?: string | null; // the Content-Length told, when not the true one
}

function serve(served: Served) {
  const cancel = vi.fn(async () => {});
  const body = { cancel };
  const response = {
    ok: served.status >= 200 && served.status < 300,
    status: served.status,
    headers: new Headers(served.length === null ? {} : { "Content-Length": served.length ?? String(served.bytes) }),
    body,
    blob: vi.fn(async () => new Blob([new Uint8Array(served.bytes)], { type: "audio/x-wav" })),
  };
  const fetched = vi.fn<typeof fetch>(async () => response as unknown as Response);
  vi.stubGlobal("fetch", fetched);
  return { fetched, response, cancel };
}

describe("mediaObjectUrl", () => {
  beforeEach(() => {
    URL.createObjectURL = vi.fn((blob: Blob) => `blob:made-${blob.size}`);
  });
  afterEach(() => vi.unstubAllGlobals());

  const cases: { what: string; served: Served; largest: number; url?: string; error?: string; bodyRead: boolean; cancelled: boolean }[] = [
    { what: "a small file", served: { status: 200, bytes: 24 }, largest: 100, url: "blob:made-24", bodyRead: true, cancelled: false },
    { what: "exactly the largest", served: { status: 200, bytes: 100 }, largest: 100, url: "blob:made-100", bodyRead: true, cancelled: false },
    { what: "a gone file", served: { status: 404, bytes: 0 }, largest: 100, error: "status 404", bodyRead: false, cancelled: false },
    { what: "a file out of scope", served: { status: 403, bytes: 0 }, largest: 100, error: "status 403", bodyRead: false, cancelled: false },
    {
      what: "too large by its length",
      served: { status: 200, bytes: 0, length: String(300 * 1024 * 1024) },
      largest: 256 * 1024 * 1024,
      error: "it is too large to play here (300 MB)",
      bodyRead: false,
      cancelled: true,
    },
    { what: "too large with no length told", served: { status: 200, bytes: 101, length: null }, largest: 100, error: "it is too large to play here (1 MB)", bodyRead: true, cancelled: false },
    { what: "more bytes than the length told", served: { status: 200, bytes: 150, length: "10" }, largest: 100, error: "it is too large to play here (1 MB)", bodyRead: true, cancelled: false },
  ];
  it.each(cases)("$what", async ({ served, largest, url, error, bodyRead, cancelled }) => {
    const { fetched, response, cancel } = serve(served);
    const made = mediaObjectUrl("asset://localhost/%2Fv%2Fchime.wav", largest);
    if (url !== undefined) await expect(made).resolves.toBe(url);
    else await expect(made).rejects.toThrow(error);
    expect(fetched).toHaveBeenCalledTimes(1);
    expect(fetched.mock.calls[0][0]).toBe("asset://localhost/%2Fv%2Fchime.wav");
    expect(response.blob).toHaveBeenCalledTimes(bodyRead ? 1 : 0);
    expect(cancel).toHaveBeenCalledTimes(cancelled ? 1 : 0);
    expect(URL.createObjectURL).toHaveBeenCalledTimes(url === undefined ? 0 : 1);
  });
});
