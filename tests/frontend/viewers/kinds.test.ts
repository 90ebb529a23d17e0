// Which viewer shows which attachment.
import { viewerKind } from "@src/viewers/kinds";

it.each([
  ["Photos/cat.JPG", "picture"],
  ["logo.svg", "picture"],
  ["paper.pdf", "pdf"],
  ["talk.m4a", "audio"],
  ["song.flac", "audio"],
  ["clip.mkv", "video"],
  ["clip.3gp", "video"],
  ["archive.zip", "none"],
  ["pdf", "none"],
])("%s is shown as %s", (path, kind) => expect(viewerKind(path)).toBe(kind));
