import { useMemo } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import { Toaster } from "@/components/ui/toast";
import { AttemptQuestion } from "@/components/AttemptQuestion";
import { queryClient } from "@/lib/api/query-client";
import { useLanguage } from "@/lib/i18n";
import { DesktopSyncListener } from "@/lib/desktop/DesktopSyncListener";
import { UpdateOverlay } from "@/components/update/UpdateOverlay";
import { Router } from "@/lib/router";
import { createRoutes } from "./router";

/** Rebuilt whenever the language changes, so every screen redraws in it. */
function LanguageFrame() {
  const lang = useLanguage();
  const routes = useMemo(() => createRoutes(), []);
  return (
    <div key={lang} className="app-frame">
      <Router routes={routes} />
      <UpdateOverlay />
    </div>
  );
}

export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <LanguageFrame />
      <Toaster />
      <AttemptQuestion />
      <DesktopSyncListener />
    </QueryClientProvider>
  );
}
