// The command bar's ranking over the en-US titles and keywords, with the
// recency bonus and the recent list kept in local storage.
import { COMMANDS } from "@src/commands/definitions";
import { commandTitle } from "@src/commands/menu";
import { keywordScore, rankCommands, recencyBonus, titleScore } from "@src/commands/ranking";
import { RECENT_COMMANDS_KEY, readRecent, rememberRun } from "@src/commands/recent";

const entries = COMMANDS.map((c) => ({ id: c.id, title: commandTitle(c.id), keywords: c.keywords }));
const collator = new Intl.Collator("en-US");
const ranked = (query: string, recent: string[] = []) => rankCommands(query, entries, recent, collator).map((r) => [r.item.title, r.score]);

describe("command bar ranking", () => {
  it.each([
    ["nn", "New Note", 200],
    ["new", "New Note", 1000],
    ["note", "New Note", 600],
    ["  NEW ", "New Note", 1000],
  ])("%j scores %s with %i", (query, title, score) => {
    expect(ranked(query)).toContainEqual([title, score]);
  });

  it("finds New Board alone by its keyword", () => {
    expect(ranked("kanban")).toEqual([["New Board", 120]]);
  });

  it("takes the first keyword that starts with or contains the query, and drops what nothing matches", () => {
    expect(keywordScore("lock", ["blockquote", "locked"])).toBe(80);
    expect(keywordScore("lock", ["locked", "blockquote"])).toBe(120);
    expect(titleScore("zz", "Quote")).toBe(0);
    expect(ranked("qqqq")).toEqual([]);
  });

  it("adds 50 − 5n for the command at place n of the recent list, and sorts by score then title", () => {
    expect([0, 1, 9, 10].map((n) => recencyBonus("x", [...Array(n).fill("y"), "x"]))).toEqual([50, 45, 5, 0]);
    // "new" starts three titles; the recent one goes first.
    expect(ranked("new", ["newFolder"]).slice(0, 3)).toEqual([
      ["New Folder", 1050],
      ["New Board", 1000],
      ["New Note", 1000],
    ]);
  });

  it("lists every command by recency alone for an empty query", () => {
    const list = ranked("", ["helpContact", "newNote"]);
    expect(list).toHaveLength(62);
    expect(list.slice(0, 3)).toEqual([
      ["Contact Us…", 50],
      ["New Note", 45],
      ["Backlinks", 0],
    ]);
  });
});

describe("recent commands", () => {
  beforeEach(() => localStorage.clear());

  it("keeps the last ten of eleven runs, newest first, without duplicates", () => {
    const ids = COMMANDS.slice(0, 11).map((c) => c.id);
    for (const id of ids) rememberRun(localStorage, id);
    expect(readRecent(localStorage)).toEqual(ids.slice(1).reverse());
    rememberRun(localStorage, ids[5]);
    expect(readRecent(localStorage)[0]).toBe(ids[5]);
    expect(readRecent(localStorage)).toHaveLength(10);
  });

  it.each([
    ["not JSON", "{", []],
    ["not an array", '{"a":1}', []],
    ["unknown ids dropped", '["newNote","gone",7,"saveNote"]', ["newNote", "saveNote"]],
  ])("reads %s tolerantly", (_, stored, recent) => {
    localStorage.setItem(RECENT_COMMANDS_KEY, stored);
    expect(readRecent(localStorage)).toEqual(recent);
  });
});
