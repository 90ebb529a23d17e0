// The en-GB texts that differ from en-US: British spellings. Everything else
// is read from en-US.
import type { OwnTexts } from "./ownTexts";

export const enGB: OwnTexts = {
  menus: {
    commands: { initializeRepository: "Initialise Git Repository", toggleFavourite: "Favourite" },
  },
  nativeMenu: { minimize: "Minimise" },
  library: {
    favourite: "Favourite",
    unfavourite: "Remove from Favourites",
    favouriteMark: "Favourite",
  },
  finding: {
    inspector: { favourite: "Favourite" },
    map: { groups: "Colour groups", groupColour: "Colour", ownGround: "A colour" },
  },
  scm: {
    initialize: "Initialise Git Repository",
    commit: { canceledEmpty: "The commit was cancelled because its message was empty." },
  },
  settings: {
    general: { widthCentred: "Centred" },
    git: {
      gitDecorationsEnabled: "Git status letters and colours in the note list",
      gitEnableStatusBarSync: "Synchronise control in the status bar",
    },
  },
};
