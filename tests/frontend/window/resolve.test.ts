import { resolveVaults } from "@src/window/resolve";
import type { VaultHandle } from "@src/commands";

const handle = (id: string): VaultHandle => ({ id, displayName: `Vault ${id}`, location: `/home/u/${id}` });

describe("finding the window's vault", () => {
  it("resolves the candidate first, then each remembered id once, in order, one call at a time", async () => {
    const asked: string[] = [];
    let inFlight = 0;
    const answers: Record<string, () => Promise<VaultHandle | null>> = {
      live: async () => handle("live"),
      gone: async () => null,
      broken: async () => Promise.reject({ kind: "io", detail: "unreadable" }),
      other: async () => handle("other"),
    };
    const resolve = async (id: string) => {
      asked.push(id);
      expect(++inFlight).toBe(1);
      try {
        return await answers[id]();
      } finally {
        inFlight--;
      }
    };
    const events: string[] = [];
    const known = await resolveVaults("gone", ["live", "gone", "broken", "live", "other"], resolve, {
      onCandidate: (vault) => events.push(`candidate ${vault?.id ?? "none"} after ${asked.length}`),
      onKnown: (vaults) => events.push(`known ${vaults.map((v) => v.id).join(",")}`),
    });
    expect(asked).toEqual(["gone", "live", "broken", "other"]);
    expect(known.map((v) => v.id)).toEqual(["live", "other"]);
    expect(events[0]).toBe("candidate none after 1");
    expect(events.at(-1)).toBe("known live,other");
  });

  it("opens a candidate that resolves as soon as it is found", async () => {
    const seen: (string | null)[] = [];
    let resolveLater: (() => void) | null = null;
    const pending = resolveVaults("a", ["b"], async (id) => {
      if (id === "b") await new Promise<void>((r) => (resolveLater = r));
      return handle(id);
    }, { onCandidate: (vault) => seen.push(vault?.id ?? null), onKnown: () => {} });
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual(["a"]); // before the remembered ids are done
    resolveLater!();
    expect((await pending).map((v) => v.id)).toEqual(["a", "b"]);
  });

  it.each([
    ["nothing remembered", null, [], []],
    ["no candidate: the first lookup ends the wait", null, ["x"], ["x"]],
  ])("%s", async (_, candidate, remembered, expectedAsked) => {
    const asked: string[] = [];
    const onCandidate = vi.fn();
    await resolveVaults(candidate, remembered, async (id) => (asked.push(id), null), { onCandidate, onKnown: () => {} });
    expect(asked).toEqual(expectedAsked);
    expect(onCandidate).toHaveBeenCalledTimes(1);
    expect(onCandidate).toHaveBeenCalledWith(null);
  });
});
