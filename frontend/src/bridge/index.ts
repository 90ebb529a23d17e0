// The bridge to the native side, as the rest of the page uses it.
export { invoke, invokeQuietly } from "./invoke";
export {
  emit,
  emitTo,
  inDesktopShell,
  listen,
  message,
  openChannel,
  openOne,
  openSeveral,
  save,
  windowLabel,
  type Channel,
  type EventRecord,
  type ListenTarget,
  type UnlistenFn,
} from "./native";
export {
  GitError,
  MissingFileError,
  VaultAccessError,
  errorText,
  toPageError,
  type GitErrorCode,
} from "./errors";
export { base64ToBytes, bytesToBase64 } from "./base64";
export { frozenCopy, type Frozen } from "./frozen";
