// Application updates. Only the window "main" checks by itself, while the
// setting "Automatically check for updates" is on: 10 s after its workspace
// first appears, then every 24 h, silently; an automatic check does not
// offer the version the user chose to skip. "Check for Updates…" checks at
// once and says when the version is the newest or the check failed.
// Installing reports its download from the updater's channel, then saves
// what is pending (the flush with the reason "update") and relaunches.
import type { UpdateOffer } from "../commands";
import { errorText, inDesktopShell, invoke, openChannel } from "../bridge";
import { trace } from "../diagnostics";
import { t } from "../i18n";
import { flushAndAsk } from "../window/flush";
import { Store } from "../window/store";
import { readSkippedUpdate, writeSkippedUpdate } from "./keys";
import { currentSettings } from "./live";
import { localStorageOrNull } from "./storageText";

export const FIRST_CHECK_MS = 10_000;
export const CHECK_EVERY_MS = 24 * 60 * 60 * 1000;

export type UpdateView =
  | { readonly kind: "idle" }
  | { readonly kind: "checking" }
  | { readonly kind: "offer"; readonly offer: UpdateOffer }
  | { readonly kind: "downloading"; readonly percent: number | null }
  | { readonly kind: "message"; readonly text: string };

export const updateView = new Store<UpdateView>({ kind: "idle" });

function updaterAvailable(): boolean {
  return inDesktopShell();
}

// Why "Check for Updates…" cannot run here, or null.
export function checkForUpdatesReason(): string | null {
  return updaterAvailable() ? null : t("commandReasons.updatesNeedDesktop");
}

function say(text: string): void {
  updateView.set({ kind: "message", text });
}

export async function checkForUpdates(automatic = false): Promise<void> {
  if (!updaterAvailable()) {
    if (!automatic) say(t("commandReasons.updatesNeedDesktop"));
    return;
  }
  if (!automatic) updateView.set({ kind: "checking" });
  let offer: UpdateOffer | null;
  try {
    offer = await invoke("plugin:updater|check");
  } catch (error) {
    trace("update.check", { automatic, failed: errorText(error) });
    if (!automatic) say(t("updates.failed", { reason: errorText(error) }));
    return;
  }
  trace("update.check", { automatic, found: offer?.version ?? "-" });
  if (offer === null) {
    if (!automatic) say(t("updates.newest"));
    return;
  }
  if (automatic && offer.version === readSkippedUpdate(localStorageOrNull())) return;
  updateView.set({ kind: "offer", offer });
}

export function skipUpdate(offer: UpdateOffer): void {
  writeSkippedUpdate(localStorageOrNull(), offer.version);
  updateView.set({ kind: "idle" });
}

export function dismissUpdate(): void {
  updateView.set({ kind: "idle" });
}

// The percentage shown while the download's size is known and positive.
export function downloadPercent(downloaded: number, total: number | null): number | null {
  return total !== null && total > 0 ? Math.min(100, Math.floor((downloaded * 100) / total)) : null;
}

type DownloadEvent =
  | { readonly event: "Started"; readonly data: { readonly contentLength: number | null } }
  | { readonly event: "Progress"; readonly data: { readonly chunkLength: number } }
  | { readonly event: "Finished" };

export async function installUpdate(offer: UpdateOffer): Promise<void> {
  let total: number | null = null;
  let downloaded = 0;
  updateView.set({ kind: "downloading", percent: null });
  const channel = openChannel<DownloadEvent>((message) => {
    if (message.event === "Started") total = message.data.contentLength;
    else if (message.event === "Progress") downloaded += message.data.chunkLength;
    else return;
    updateView.set({ kind: "downloading", percent: downloadPercent(downloaded, total) });
  });
  try {
    await invoke("plugin:updater|download_and_install", { rid: offer.rid, onEvent: channel.id });
  } catch (error) {
    trace("update.install", { version: offer.version, failed: errorText(error) });
    say(t("updates.installFailed", { reason: errorText(error) }));
    return;
  } finally {
    channel.close();
  }
  trace("update.install", { version: offer.version });
  let proceed = true;
  try {
    proceed = await flushAndAsk("update");
  } catch (error) {
    trace("update.flushFailed", { error: errorText(error) });
  }
  if (!proceed) {
    say(t("updates.nextStart"));
    return;
  }
  await invoke("plugin:process|restart");
}

let automaticChecks = false;

// Starts the automatic checks of this page once, in the window "main" only.
export function startAutomaticUpdateChecks(label: string): void {
  if (label !== "main" || automaticChecks) return;
  automaticChecks = true;
  const check = () => {
    if (currentSettings().checkForUpdates) void checkForUpdates(true);
  };
  setTimeout(() => {
    check();
    setInterval(check, CHECK_EVERY_MS);
  }, FIRST_CHECK_MS);
}
