// Runs `task` over every item with at most `width` at a time (the commands'
// round trips overlap; the native side runs listings one by one, and text
// writes side by side, those in flight together sharing one flush to disk).
export async function forEachAtMost<T>(items: readonly T[], width: number, task: (item: T) => Promise<void>): Promise<void> {
  let next = 0;
  const lane = async () => {
    while (next < items.length) await task(items[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, lane));
}

// Listings answer one by one on the native side: more in flight only hides
// the round trips.
export const LIST_WIDTH = 32;
// Each write in flight holds a thread of the native blocking pool and an open
// file until its shared flush ends. Four times as many in flight made a first
// open of 10,000 notes no faster: a shared flush costs about as much more as
// the files it covers.
export const WRITE_WIDTH = 64;
