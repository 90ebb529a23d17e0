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

export const LIST_WIDTH = 8;
export const WRITE_WIDTH = 64;
