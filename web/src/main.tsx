import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { App } from "./app/App";
import { languageReady } from "./lib/i18n";
import { isDesktopShell } from "./lib/desktop/bridge";

/** Lite mode: always in the till's window, and on weak devices. */
export function isLite(): boolean {
  if (isDesktopShell()) return true;
  const nav = navigator as Navigator & { deviceMemory?: number };
  const cores = nav.hardwareConcurrency || 8;
  const memory = nav.deviceMemory ?? 8;
  return cores <= 4 || memory <= 4;
}

async function boot() {
  const root = document.getElementById("root");
  if (!root) throw new Error("#root element missing");
  if (isLite()) document.documentElement.classList.add("lite");
  await languageReady();
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

void boot();
