// The Git actions of the source-control view's "…" menu, by group; each
// group opens as a menu of its own.
import { t } from "../i18n";
import type { MenuItem } from "../workspace/ContextMenu";
import { checkoutDetachedPicker, checkoutPicker, createBranch, createBranchFrom, deleteBranch, renameBranch } from "./branches/branches";
import type { Scm } from "./context";

export interface MenuGroup {
  readonly id: string;
  readonly label: string;
  readonly items: readonly MenuItem[];
}

const item = (id: string, label: string, run: () => Promise<void>): MenuItem => ({ id, label, run: () => void run() });

export function gitMenuGroups(scm: Scm): MenuGroup[] {
  return [
    {
      id: "branchMenu",
      label: t("scm.branch.menu"),
      items: [
        item("checkoutTo", t("scm.branch.checkoutTo"), () => checkoutPicker(scm)),
        item("checkoutDetached", t("scm.branch.detach"), () => checkoutDetachedPicker(scm)),
        item("createBranch", t("scm.branch.create"), () => createBranch(scm)),
        item("createBranchFrom", t("scm.branch.createFrom"), () => createBranchFrom(scm)),
        item("renameBranch", t("scm.branch.rename"), () => renameBranch(scm)),
        item("deleteBranch", t("scm.branch.deleteAction"), () => deleteBranch(scm)),
      ],
    },
  ];
}
