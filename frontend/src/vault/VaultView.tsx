// The vault shown in this window. The workspace (note list, editors) takes
// this place; until then the window names its vault and where it lives.
import type { VaultHandle } from "../commands";
import { shortenedPath } from "../window/paths";

export function VaultView({ vault, home }: { vault: VaultHandle; home: string | null }) {
  return (
    <main className="tw-vault" data-vault-id={vault.id}>
      <h1 className="tw-vault-title">{vault.displayName}</h1>
      <p className="tw-start-note">{shortenedPath(vault.location, home)}</p>
    </main>
  );
}
