// What a drag inside the workspace carries: library items (to move into a
// folder) or a tab (to move to another group).
export const ITEMS_TYPE = "application/x-tarnwick-items";
export const TAB_TYPE = "application/x-tarnwick-tab";

export function readItems(data: DataTransfer | null): string[] | null {
  try {
    const value: unknown = JSON.parse(data?.getData(ITEMS_TYPE) || "null");
    return Array.isArray(value) && value.every((v) => typeof v === "string") ? value : null;
  } catch {
    return null;
  }
}

export function readTab(data: DataTransfer | null): { group: number; tab: number } | null {
  try {
    const value = JSON.parse(data?.getData(TAB_TYPE) || "null") as { group?: unknown; tab?: unknown } | null;
    return value !== null && typeof value.group === "number" && typeof value.tab === "number" ? { group: value.group, tab: value.tab } : null;
  } catch {
    return null;
  }
}

export const carries = (data: DataTransfer | null, type: string) => (data?.types ?? []).includes(type);
