// What the window's command layer shows over the page: the command bar with
// its text (which begins with ">"), and the contact sheet.
import { Store } from "../window/store";

export interface CommandLayerView {
  readonly bar: string | null;
  readonly contact: boolean;
}

export const commandLayer = new Store<CommandLayerView>({ bar: null, contact: false });

export const openCommandBar = (text: string) => commandLayer.update((v) => ({ ...v, bar: text.startsWith(">") ? text : `>${text}` }));
export const closeCommandBar = () => commandLayer.update((v) => ({ ...v, bar: null }));
export const openContactSheet = () => commandLayer.update((v) => ({ ...v, contact: true }));
export const closeContactSheet = () => commandLayer.update((v) => ({ ...v, contact: false }));
