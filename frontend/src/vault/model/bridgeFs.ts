// The vault file commands of one vault through the native bridge; their
// error records arrive as `FsError`.
import { bytesToBase64 } from "../../bridge/base64";
import { invokeNative } from "../../bridge/native";
import type { FsApi, FsErrorKind } from "./fsApi";
import { FsError } from "./fsApi";

const KINDS: ReadonlySet<string> = new Set(["vaultUnavailable", "notFound", "invalidPath", "io"]);

function asFsError(rejection: unknown): Error {
  if (typeof rejection === "object" && rejection !== null) {
    const record = rejection as { kind?: unknown; detail?: unknown };
    if (typeof record.kind === "string" && KINDS.has(record.kind))
      return new FsError(record.kind as FsErrorKind, String(record.detail ?? ""));
  }
  return new FsError("io", typeof rejection === "string" ? rejection : String(rejection));
}

async function call<T>(run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (rejection) {
    throw asFsError(rejection);
  }
}

export function bridgeFs(vault: string): FsApi {
  const folder = (path?: string) => (path === undefined ? { vault } : { vault, path });
  return {
    list: (path) => call(() => invokeNative("fs_list", folder(path))).then((entries) => [...entries]),
    listAll: (path) => call(() => invokeNative("fs_list_all", folder(path))).then((entries) => [...entries]),
    stat: (path) => call(() => invokeNative("fs_stat", { vault, path })),
    exists: (path) => call(() => invokeNative("fs_exists", { vault, path })),
    readText: (path) => call(() => invokeNative("fs_read_text", { vault, path })),
    readTexts: (paths) => call(() => invokeNative("fs_read_texts", { vault, paths: [...paths] })).then((r) => [...r]),
    writeText: (path, contents) => call(() => invokeNative("fs_write_text", { vault, path, contents })).then(() => {}),
    writeBinary: (path, bytes) =>
      call(() => invokeNative("fs_write_binary", { vault, path, contents: bytesToBase64(bytes) })).then(() => {}),
    createDirectory: (path) => call(() => invokeNative("fs_create_directory", { vault, path })).then(() => {}),
    rename: (from, to) => call(() => invokeNative("fs_rename", { vault, from, to })).then(() => {}),
    remove: (path) => call(() => invokeNative("fs_remove", { vault, path })).then(() => {}),
    deletePermanently: (path) => call(() => invokeNative("fs_delete_permanently", { vault, path })).then(() => {}),
  };
}
