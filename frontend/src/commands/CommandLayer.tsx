// The window's commands: the menu installed and kept current, the chosen menu
// items and the shortcuts run in this window, and the command bar and the
// contact sheet shown over whatever the window shows.
import { useEffect, useMemo } from "react";
import { errorText, inDesktopShell, invoke } from "../bridge";
import { copyText } from "../export/clipboard";
import { closeSwitcher, openSwitcher } from "../finding/actions";
import { findingView } from "../finding/view";
import { type WindowState, shownWorkspace, windowState } from "../window/start";
import { localStorageOrNull } from "../window/storage";
import { useStore } from "../window/store";
import type { Workspace } from "../workspace/workspace";
import type { CommandTarget } from "./actions";
import { buildSettings } from "./buildSettings";
import { CommandBar } from "./CommandBar";
import { ContactSheet } from "./ContactSheet";
import { commandContext, subscribeToWorkspace } from "./context";
import type { CommandId } from "./definitions";
import { isEnabled } from "./enabled";
import { commandForKey, inTextField } from "./keyboard";
import { closeCommandBar, closeContactSheet, commandLayer, openCommandBar, openContactSheet } from "./layer";
import { MenuInstaller, listenForMenuCommands } from "./menu";
import { readRecent } from "./recent";
import { runCommand } from "./run";

const contextNow = () => commandContext(shownWorkspace(), inDesktopShell());

function say(text: string): void {
  windowState.update((state) => ({ ...state, notice: { text, about: null, adopt: false } }));
}

function targetNow(): CommandTarget {
  const workspace = shownWorkspace();
  return {
    workspace,
    links: buildSettings(),
    tell: (kind, text) => (workspace === null ? say(text) : workspace.notify(kind, text)),
    openCommandBar,
    openContactSheet,
  };
}

export function runInWindow(id: CommandId): void {
  runCommand(id, targetNow(), contextNow(), localStorageOrNull());
}

// Installs the menu once the window shows something, again whenever what
// it would send changes, and always when the window gains the focus.
function useMenu(phase: WindowState["phase"], workspace: Workspace | null) {
  const installer = useMemo(() => new MenuInstaller(contextNow), []);
  useEffect(() => {
    if (phase === "splash") return;
    let queued = false;
    const changed = () => {
      if (queued) return;
      queued = true;
      queueMicrotask(() => {
        queued = false;
        installer.install();
      });
    };
    installer.install();
    const unsubscribe = subscribeToWorkspace(workspace, changed);
    const focused = () => installer.install(true);
    window.addEventListener("focus", focused);
    return () => {
      unsubscribe();
      window.removeEventListener("focus", focused);
    };
  }, [installer, phase, workspace]);
}

function useCommandEvents() {
  useEffect(() => {
    let unlisten: (() => Promise<void>) | null = null;
    let gone = false;
    listenForMenuCommands(runInWindow).then(
      (stop) => (gone ? void stop().catch(() => {}) : (unlisten = stop)),
      () => {},
    );
    // The window's snapshot is made only for a key that is some command's
    // shortcut: a typed character is none, and typing must not pay for it.
    const press = (event: KeyboardEvent) => {
      let context: ReturnType<typeof contextNow> | null = null;
      const enabled = (command: CommandId) => isEnabled(command, (context ??= contextNow()));
      const id = commandForKey(event, inTextField(event.target), enabled);
      if (id === null) return;
      event.preventDefault();
      runInWindow(id);
    };
    window.addEventListener("keydown", press);
    return () => {
      gone = true;
      window.removeEventListener("keydown", press);
      void unlisten?.().catch(() => {});
    };
  }, []);
}

export function CommandLayer() {
  const state = useStore(windowState);
  const layer = useStore(commandLayer);
  const workspace = state.phase === "vault" ? shownWorkspace() : null;
  useMenu(state.phase, workspace);
  useCommandEvents();
  return (
    <>
      {layer.bar !== null && (
        <CommandBar
          text={layer.bar}
          context={contextNow()}
          recent={readRecent(localStorageOrNull())}
          onText={openCommandBar}
          onRun={runInWindow}
          onSwitcher={workspace === null ? null : (text) => openSwitcher(workspace, text)}
          onClose={closeCommandBar}
        />
      )}
      {layer.contact && (
        <ContactSheet
          version={state.version}
          osVersion={state.osVersion}
          onWrite={() => {
            closeContactSheet();
            void invoke("plugin:opener|open_url", { url: buildSettings().contact }).catch((error: unknown) => say(errorText(error)));
          }}
          onCopy={copyText}
          onClose={closeContactSheet}
        />
      )}
    </>
  );
}

// The quick switcher hands a text beginning with ">" to the command bar.
export function handOverToCommandBar(workspace: Workspace, text: string): void {
  if (findingView(workspace).get().switcher !== null) closeSwitcher(workspace);
  openCommandBar(text);
}
