/**
 * Keys of the cached data that the frame, the bridge's listeners and several
 * screens share; a screen's own data keys live in its feature's api folder.
 */
export const queryKeys = {
  me: ["me"] as const,
  desktopStatus: ["desktop-status"] as const,
  desktopJournal: ["desktop-journal"] as const,
  offlineCatalog: ["offline-catalog"] as const,
};
