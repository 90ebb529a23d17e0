// The views a tab can show besides a note, by kind: the areas that own them
// register each kind once, and the editor groups draw a view's tab with it.
import type { ComponentType } from "react";
import type { Tab, TabView } from "./layout";
import type { Workspace } from "./workspace";

export interface TabViewProps {
  readonly workspace: Workspace;
  readonly tab: Tab & { readonly view: TabView };
  readonly group: number;
}

const views = new Map<string, ComponentType<TabViewProps>>();

export function registerTabView(kind: string, view: ComponentType<TabViewProps>): void {
  views.set(kind, view);
}

export function tabViewOf(kind: string): ComponentType<TabViewProps> | null {
  return views.get(kind) ?? null;
}
