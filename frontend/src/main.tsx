// Entry of the front end: renders the start screen into "#root".
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { StartScreen } from "./StartScreen";
import "./styles.css";

const root = document.getElementById("root");
if (!root) throw new Error("The page has no #root element.");
createRoot(root).render(
  <StrictMode>
    <StartScreen />
  </StrictMode>,
);
