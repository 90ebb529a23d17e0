// The en-US texts: the fallback of every language.
export const enUS = {
  start: {
    lookingForVault: "Looking for your vault…",
    knownVaults: "Your vaults",
    noVaults: "No vaults yet.",
    openVault: "Open",
  },
  vault: {
    shown: "{{name}}",
  },
  pendingWrites: {
    noteNotSaved: "“{{title}}” could not be saved",
    notesNotSaved: "{{total}} notes could not be saved",
    stillWriting: "It was still being written after {{seconds}} seconds.",
    quitDetail: "If you quit now, the changes that were not saved are lost.",
    closeDetail: "If you close the window now, the changes that were not saved are lost.",
    languageDetail: "If you change the language now, the changes that were not saved are lost.",
    updateDetail: "If you relaunch now, the changes that were not saved are lost.",
    quitAnyway: "Quit Anyway",
    closeAnyway: "Close Anyway",
    changeLanguageAnyway: "Change Language Anyway",
    relaunchAnyway: "Relaunch Anyway",
    cancel: "Cancel",
  },
} as const;

export type Dictionary = typeof enUS;
