// The native menu: the whole definition (8 sections, 62 commands with their
// current enabled states, 16 labels) sent with "menu_install", again whenever
// it differs from what this window sent last and whenever the window gains
// the focus (the last window to install sets the bar's enabled states, so
// the focused one does); and the "menu-command" event, which runs the
// command chosen. The native side sends it to the window the person is in.
import { errorText, invoke, listen, type UnlistenFn } from "../bridge";
import { trace } from "../diagnostics";
import { t } from "../i18n";
import { COMMANDS, type CommandId, LABEL_IDS, SECTION_IDS, isCommandId } from "./definitions";
import { type CommandContext, isEnabled } from "./enabled";
import { acceleratorOf } from "./keys";

export interface MenuDefinition {
  sections: { id: string; title: string }[];
  commands: { id: string; title: string; menu: string; accelerator: string | null; enabled: boolean }[];
  labels: Record<(typeof LABEL_IDS)[number], string>;
}

export function commandTitle(id: CommandId): string {
  return t(`menus.commands.${id}`);
}

export function menuDefinition(context: CommandContext): MenuDefinition {
  return {
    sections: SECTION_IDS.map((id) => ({ id, title: t(`menus.sections.${id}`) })),
    commands: COMMANDS.map((c) => ({
      id: c.id,
      title: commandTitle(c.id),
      menu: c.section,
      accelerator: acceleratorOf(c.shortcut),
      enabled: isEnabled(c.id, context),
    })),
    labels: Object.fromEntries(LABEL_IDS.map((id) => [id, t(`nativeMenu.${id}`)])) as MenuDefinition["labels"],
  };
}

// Sends the definition when it changed since the last send, or when asked
// to; a failure is only traced (the bar then keeps what it had).
export class MenuInstaller {
  private sent: string | null = null;

  constructor(private readonly context: () => CommandContext) {}

  install(always = false): void {
    const definition = menuDefinition(this.context());
    const text = JSON.stringify(definition);
    if (!always && text === this.sent) return;
    this.sent = text;
    trace("menu.install", { enabled: definition.commands.filter((c) => c.enabled).length, focused: always });
    invoke("menu_install", definition).catch((error: unknown) => trace("menu.installFailed", { error: errorText(error) }));
  }
}

export function listenForMenuCommands(run: (id: CommandId) => void): Promise<UnlistenFn> {
  return listen<unknown>("menu-command", ({ payload }) => {
    const known = isCommandId(payload);
    trace("menu.command", { id: String(payload), known });
    if (known) run(payload);
  });
}
