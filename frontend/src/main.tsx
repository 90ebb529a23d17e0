// Entry of the front end: the window starts (host mark, language, flush
// subscription, diagnostics, vault lookup) and renders into "#root".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./window/App";
import { startWindow } from "./window/start";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("The page has no #root element.");
const starting = startWindow();
createRoot(root).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
void starting;
