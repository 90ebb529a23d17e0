// The rich editor is the default editor: its chunk is asked for once the
// workspace has drawn its first frames and paused a moment, so the first
// note opened finds it loaded instead of waiting for it.
import { loadRichEditor } from "./RichNoteEditor";

// How long after the workspace's first two frames the chunk is asked for.
const PAUSE_MS = 50;

// Returns a function that drops the ask if it has not been made yet.
export function preloadRichEditor(): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void loadRichEditor(), PAUSE_MS);
    });
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
