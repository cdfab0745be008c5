import { useMemo } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider } from "react-router";
import { Toaster } from "sonner";
import { queryClient } from "@/lib/api/query-client";
import { useLanguage } from "@/lib/i18n";
import { DesktopSyncListener } from "@/lib/desktop/DesktopSyncListener";
import { UpdateOverlay } from "@/lib/desktop/UpdateOverlay";
import { createRouter } from "./router";

/** Rebuilt whenever the language changes, so every screen redraws in it. */
function LanguageFrame() {
  const lang = useLanguage();
  const router = useMemo(() => createRouter(), []);
  return (
    <div key={lang} className="app-frame">
      <RouterProvider router={router} />
      <UpdateOverlay />
    </div>
  );
}

export function App() {
  return (
    <QueryClientProvider client={queryClient}>
      <LanguageFrame />
      <Toaster position="top-center" richColors theme="system" />
      <DesktopSyncListener />
    </QueryClientProvider>
  );
}
