// How a link finds its note or file: beside the note, from the root, by
// title, by name in any case, the first in the vault's order winning.
import { LinkTargets } from "@src/editor/rich/linkTargets";

const NOTES = ["Plans/Trip.md", "Trip.md", "Plans/Budget.markdown", "Other/trip.md", "Deep/A/Note.md", "Deep/Note.md"];
const FILES = ["Attachments/map.png", "Plans/map.png", "Plans/Map.PNG", "notes.md.png"];

describe("a link's target", () => {
  const notes = new LinkTargets(NOTES, true);
  const files = new LinkTargets(FILES, false);
  it.each([
    ["note beside the note, by title", notes, "Plans/Day.md", "Trip", "Plans/Trip.md"],
    ["note from the root, by title", notes, "Other/Day.md", "Trip", "Trip.md"],
    ["note by its path", notes, "Day.md", "Plans/Budget.markdown", "Plans/Budget.markdown"],
    ["note by title with another extension", notes, "Day.md", "Plans/Budget", "Plans/Budget.markdown"],
    ["note up a folder", notes, "Deep/A/Day.md", "../Note", "Deep/Note.md"],
    ["note by name anywhere, any case", notes, "X/Day.md", "budget", "Plans/Budget.markdown"],
    ["note by name: the first in order", notes, "X/Day.md", "TRIP", "Plans/Trip.md"],
    ["note with blanks around", notes, "Plans/Day.md", "  Trip ", "Plans/Trip.md"],
    ["no note", notes, "Day.md", "Nowhere", null],
    ["an empty target", notes, "Day.md", "  ", null],
    ["file beside the note", files, "Plans/Day.md", "map.png", "Plans/map.png"],
    ["file from the root", files, "Day.md", "Attachments/map.png", "Attachments/map.png"],
    ["file by name, any case: the first", files, "X/Day.md", "MAP.png", "Attachments/map.png"],
    ["file never by title", files, "Day.md", "notes.md", null],
  ])("%s", (_, targets, note, target, found) => {
    expect(targets.find(note, target)).toBe(found);
  });
});
