// Entry of the front end: the window starts (host mark, language, flush
// subscription, diagnostics, vault lookup) and renders into "#root".
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { provideSettingsCommands } from "./settings/commands";
import { App } from "./window/App";
import { startWindow } from "./window/start";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("The page has no #root element.");
// Started first: its part before its first await (host mark, language,
// diagnostics) is done before the splash is drawn.
void startWindow();
provideSettingsCommands();
// The first render is synchronous, so the splash is on the page (and traced)
// before any reply to the vault lookup can arrive and move the window on.
const reactRoot = createRoot(root);
flushSync(() =>
  reactRoot.render(
    <StrictMode>
      <App />
    </StrictMode>,
  ),
);
