import { useState, useSyncExternalStore } from "react";
import { useQuery } from "@tanstack/react-query";
import { Button } from "@/components/ui/button";
import { isDesktopShell } from "@/lib/desktop/ipc";
import { pageStateTrouble, subscribePageStateTrouble } from "@/lib/desktop/page-state";
import { desktopStatusQuery } from "@/lib/desktop/till-queries";
import { useT } from "@/lib/i18n";

/** Damaged files whose notice the cashier closed in this page load: each is told once. */
const seen = new Set<string>();

/**
 * The till's word that what it keeps for a crash is not safe: the core set a damaged file aside at
 * this start (what it kept before may be lost: told once), or a write of it failed (told while it
 * fails, before the sale it was to protect is sent, which still goes).
 */
export function PageStateNotice() {
  const t = useT();
  const inShell = isDesktopShell();
  const status = useQuery({ ...desktopStatusQuery, enabled: inShell }).data;
  const trouble = useSyncExternalStore(subscribePageStateTrouble, pageStateTrouble);
  const [, setClosed] = useState(0);
  const aside = typeof status?.page_state_set_aside === "string" ? status.page_state_set_aside : null;
  const failing = trouble || typeof status?.page_state_error === "string";
  return (
    <>
      {aside && !seen.has(aside) && (
        <div className="warning-box row gap" role="alert">
          <span>{t.pageState.lost(aside)}</span>
          <Button
            size="sm"
            variant="outline"
            onClick={() => {
              seen.add(aside);
              setClosed((n) => n + 1);
            }}
          >
            {t.pageState.seen}
          </Button>
        </div>
      )}
      {failing && (
        <div className="error-box" role="alert">
          {t.pageState.failing}
        </div>
      )}
    </>
  );
}
