import { forgetVault, knownVaultIds, lastVaultId, rememberOpened } from "@src/window/remembered";

beforeEach(() => localStorage.clear());

describe("the remembered vaults", () => {
  it.each([
    ["missing", null, []],
    ["not JSON", "[oops", []],
    ["not an array", '{"a":1}', []],
    ["an array with a number", '["a", 2]', []],
    ["an array of texts", '["a","b"]', ["a", "b"]],
  ])("the known ids when the stored value is %s", (_, stored, expected) => {
    if (stored !== null) localStorage.setItem("tarnwick.knownVaultIds", stored);
    expect(knownVaultIds(localStorage)).toEqual(expected);
  });

  it("an opened vault goes first, once; the last vault only without a query", () => {
    localStorage.setItem("tarnwick.knownVaultIds", '["a","b","a"]');
    rememberOpened(localStorage, "b", true);
    expect(lastVaultId(localStorage)).toBeNull();
    expect(knownVaultIds(localStorage)).toEqual(["b", "a"]);
    rememberOpened(localStorage, "a", false);
    expect(lastVaultId(localStorage)).toBe("a");
    expect(knownVaultIds(localStorage)).toEqual(["a", "b"]);
  });

  it("forgetting removes the vault from both", () => {
    rememberOpened(localStorage, "a", false);
    rememberOpened(localStorage, "b", true);
    forgetVault(localStorage, "a");
    expect(lastVaultId(localStorage)).toBeNull();
    expect(knownVaultIds(localStorage)).toEqual(["b"]);
  });
});
