import { contentHash } from "@src/vault/model/hash";
import { manifestText, readManifest } from "@src/vault/model/manifest";
import { metadataText, readMetadata } from "@src/vault/model/metadata";
import { readJournalEntry, readTrashRecord, trashRecordText } from "@src/vault/model/records";
import { attachmentFolderFor, attachmentSettingsText, readAttachmentSettings } from "@src/vault/model/attachmentSettings";
import { readFrontMatter, frontMatterTime } from "@src/vault/model/frontMatter";
import { readTime } from "@src/vault/model/times";

describe("content hash (64-bit FNV-1a)", () => {
  it.each([
    ["", "cbf29ce484222325"],
    ["a", "af63dc4c8601ec8c"],
    ["abc", "e71fa2190541574b"],
    ["foobar", "85944171f73967e8"],
  ])("%j → %s", (text, hash) => expect(contentHash(text)).toBe(hash));

  // Worked out with Python over the UTF-8 bytes; the first has a leading zero
  // digit, which is not written.
  it.each([
    ["é", "ac21707b7181e01"],
    ["Grüße, 世界", "1f1690679b50fc9e"],
    ["aaa", "e71cbc19053f4da2"], // a leading zero inside: the low half is written in full
  ])("%j → %s over its UTF-8 bytes", (text, hash) => expect(contentHash(text)).toBe(hash));
});

describe("the vault manifest", () => {
  const current = {
    createdAt: "2024-05-01T09:30:00.000Z",
    displayName: "Field Notes",
    identityMode: "managedFrontMatter",
    schemaVersion: 2,
    vaultID: "6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e",
  };

  it("is written in its key order with two spaces and a final line feed", () => {
    const manifest = readManifest(JSON.stringify(current));
    expect(manifest).not.toBeNull();
    expect(manifestText(manifest!)).toBe(JSON.stringify(current, null, 2) + "\n");
  });

  it("of the first layout ('vaultId', no version) reads as version 1 and is written with 'vaultID'", () => {
    const old = readManifest('{"vaultId":"abc","displayName":"Old","createdAt":1700000000000}');
    expect(old).toMatchObject({ vaultId: "abc", schemaVersion: 1, createdAt: 1700000000000 });
    const written = JSON.parse(manifestText({ ...old!, displayName: "Renamed" }));
    expect(Object.keys(written)).toEqual(["createdAt", "displayName", "identityMode", "schemaVersion", "vaultID"]);
    expect(written).toMatchObject({ vaultID: "abc", schemaVersion: 1, displayName: "Renamed" });
  });

  it.each([
    ["not JSON", "{"],
    ["not an object", "[1]"],
    ["no id", '{"displayName":"x"}'],
    ["no name", '{"vaultID":"x"}'],
    ["an id that is no text", '{"vaultID":7,"displayName":"x"}'],
  ])("is unreadable with %s", (_, text) => expect(readManifest(text)).toBeNull());

  it("reads an unknown identity mode as the default", () => {
    expect(readManifest('{"vaultID":"x","displayName":"x","identityMode":"other"}')?.identityMode).toBe("managedFrontMatter");
  });
});

describe("note metadata", () => {
  it("in any key order is read, and written sorted without empty optional keys", () => {
    const text = '{"relativePath":"a.md","id":"n1","locked":false,"favorite":true,"createdAt":"2024-01-02T03:04:05.006Z","lastOpenedAt":null,"pinned":"yes"}';
    const entry = readMetadata(text);
    expect(entry).toEqual({ id: "n1", createdAt: Date.UTC(2024, 0, 2, 3, 4, 5, 6), favorite: true, locked: false, relativePath: "a.md" });
    expect(metadataText(entry!)).toBe(
      '{\n  "createdAt": "2024-01-02T03:04:05.006Z",\n  "favorite": true,\n  "id": "n1",\n  "locked": false,\n  "relativePath": "a.md"\n}\n',
    );
  });

  it.each([
    ["createdAtSource outside its list", { createdAtSource: "guess" }, { createdAtSource: undefined }],
    ["a known createdAtSource", { createdAtSource: "birthTime" }, { createdAtSource: "birthTime" }],
    ["favorite other than true", { favorite: "true" }, { favorite: false }],
    ["locked true is kept", { locked: true }, { locked: true }],
    ["fileDocumentIdentifier is kept", { fileDocumentIdentifier: "inode:7" }, { fileDocumentIdentifier: "inode:7" }],
    ["a numeric createdAt as milliseconds", { createdAt: 5 }, { createdAt: 5 }],
    ["a createdAt that is no time", { createdAt: true }, { createdAt: 0 }],
  ])("%s", (_, fields, expected) => {
    const entry = readMetadata(JSON.stringify({ id: "n1", ...fields }));
    for (const [key, value] of Object.entries(expected)) expect((entry as unknown as Record<string, unknown>)[key]).toEqual(value);
  });

  it("without a text id is skipped", () => {
    expect(readMetadata('{"id":3}')).toBeNull();
    expect(readMetadata("nope")).toBeNull();
  });
});

describe("journal entries and trash records", () => {
  it("a journal entry without a text id or 'from' is ignored", () => {
    expect(readJournalEntry('{"from":"a.md"}')).toBeNull();
    expect(readJournalEntry('{"id":"j"}')).toBeNull();
    expect(readJournalEntry('{"id":"j","from":"a.png","to":"b.png","startedAt":3,"backups":{"n.md":"x","bad":1}}')).toEqual({
      id: "j", operation: "rename", startedAt: 3, from: "a.png", to: "b.png", backups: { "n.md": "x" },
    });
  });

  it("a trash record of the first layout is read with its own names", () => {
    const record = readTrashRecord(JSON.stringify({
      id: "r1",
      archivedPath: { rawValue: ".tarnwick/Trash/Old" },
      isDirectory: true,
      archivedAt: "2024-05-01T00:00:00.000Z",
      affectedDocumentIDs: ["n1"],
      affectedDocumentPaths: { n1: { rawValue: "Old/a.md" } },
    }));
    expect(record).toEqual({
      id: "r1",
      originalPath: ".tarnwick/Trash/Old",
      archivedPath: ".tarnwick/Trash/Old",
      isDirectory: true,
      archivedAt: Date.UTC(2024, 4, 1),
      affectedNoteIds: ["n1"],
      affectedNotePaths: { n1: "Old/a.md" },
    });
    expect(Object.keys(JSON.parse(trashRecordText(record!)))).toEqual([
      "id", "originalPath", "archivedPath", "isDirectory", "archivedAt", "affectedNoteIds", "affectedNotePaths",
    ]);
  });
});

describe("attachment settings", () => {
  it("read wrong values as defaults and keep keys this page does not know", () => {
    const file = readAttachmentSettings('{"trashOption":"shred","promptDelete":false,"futureKey":{"a":1},"newLinkFormat":"absolute"}');
    expect(file.settings).toMatchObject({ trashOption: "system", promptDelete: false, newLinkFormat: "absolute", deleteUnlinkedAttachments: "ask" });
    const written = JSON.parse(attachmentSettingsText(file, { ...file.settings, trashOption: "local" }));
    expect(written.futureKey).toEqual({ a: 1 });
    expect(written.trashOption).toBe("local");
  });

  it("an unreadable file reads as all defaults", () => {
    expect(readAttachmentSettings("][").settings).toEqual(readAttachmentSettings(null).settings);
  });

  it.each([
    ["/", "notes/a.md", ""],
    ["", "notes/a.md", ""],
    ["./", "notes/a.md", "notes"],
    [".", "a.md", ""],
    ["./img", "notes/a.md", "notes/img"],
    ["./", "a.md", ""],
    ["./ ", "a.md", " "],
    ["./", "x/a.md", "x"],
    ["media/", "notes/a.md", "media"],
    ["/media/pics/", "a.md", "media/pics"],
    ["//", "a.md", "Attachments"],
  ])("folder setting %j for %s → %j", (setting, note, folder) => {
    const settings = { ...readAttachmentSettings(null).settings, attachmentFolderPath: setting };
    expect(attachmentFolderFor(settings, note)).toBe(folder);
  });
});

describe("front matter", () => {
  it.each([
    ["---\ntarnwick-id: 6F1C2A52-3B5E-4C1D-9A0E-0B6A1F2D3C4E\n---\n", "6F1C2A52-3B5E-4C1D-9A0E-0B6A1F2D3C4E"],
    ["---\r\nTarnwick-ID:  \"6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\" \r\n---\r\n", "6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e"],
    ["---\ntarnwick-id: not-a-uuid\n---\n", null],
    ["---\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n", null], // no closing line
    ["# no block\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n", null],
    ["---\n: [broken yaml\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n---\n", "6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e"],
    // the block ends at the first line that is exactly "---", also the text's last
    ["---\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n---", "6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e"],
    ["---\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n----\n--- \n", null],
    ["---\n----\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n---\n", "6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e"],
    ["---\n---\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n---\n", null], // an empty block first
    ["---\r\n---\r\n", null],
    ["----\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n---\n", null],
    [" ---\ntarnwick-id: 6f1c2a52-3b5e-4c1d-9a0e-0b6a1f2d3c4e\n---\n", null],
  ])("id of %j", (text, id) => expect(readFrontMatter(text).id).toBe(id));

  it("an empty block has no properties, a block at the end of the text has them", () => {
    expect(readFrontMatter("---\n---\nbody")).toMatchObject({ id: null, created: undefined, status: null });
    expect(readFrontMatter("---\r\nstatus: open\r\n---")).toMatchObject({ status: "open" });
  });

  it("reads created, created_at, draft, status and description", () => {
    const fm = readFrontMatter("---\ncreated_at: 1700000000\ndraft: true\nstatus: open\ndescription: A note\n---\nbody");
    expect(fm).toMatchObject({ created: 1700000000, draft: "true", status: "open", description: "A note" });
    expect(readFrontMatter("---\ncreated: 2024-05-01\ncreated_at: 5\n---\n").created).toEqual(new Date(Date.UTC(2024, 4, 1)));
  });

  it.each([
    [1700000000, 1700000000000],
    [1700000000000, 1700000000000],
    [99999999999, 99999999999000],
    [0, null],
    [-5, null],
    ["2024-05-01T00:00:00Z", Date.UTC(2024, 4, 1)],
    ["someday", null],
    [new Date(Date.UTC(2020, 0, 1)), Date.UTC(2020, 0, 1)],
  ])("time %j → %j", (value, ms) => expect(frontMatterTime(value)).toBe(ms));

  it.each([
    [1234, 1234],
    ["2024-01-01T00:00:00.000Z", Date.UTC(2024, 0, 1)],
    ["garbage", 0],
    [null, 0],
  ])("a stored time %j reads as %j", (value, ms) => expect(readTime(value)).toBe(ms));
});
