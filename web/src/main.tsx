import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { AppShell } from "./app/AppShell";
import { configGet } from "./app/config";
import { parseViewQuery } from "./app/viewQuery";
import { startFirstReads } from "./notes/api";
import { I18nextProvider, i18n, initI18n } from "./i18n";
import { panelModules } from "./main/panels";
import { hideTooltipsOnPress } from "./ui/pressedTooltips";

// The panels load on first use, each as a chunk of its own.
panelModules.about = () => import("./about/AboutPanel");
panelModules.settings = () => import("./settings/SettingsPanel");

hideTooltipsOnPress();

async function start(): Promise<void> {
  const root = document.getElementById("root");
  if (!root) throw new Error("Missing root element");
  let locale: string | undefined;
  const config = configGet();
  if (parseViewQuery(window.location.search).view === "main") startFirstReads(config);
  try {
    locale = (await config)?.locale;
  } catch {
    // Without a configuration the system language decides.
  }
  await initI18n(locale);
  createRoot(root).render(
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <AppShell />
      </I18nextProvider>
    </StrictMode>,
  );
}

void start();
