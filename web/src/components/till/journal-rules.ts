import type { Dict } from "@/lib/i18n";
import type { DesktopStatus } from "@/lib/desktop/types";
import { formatDateTime } from "@/utils/dates";

const HOUR_MS = 3_600_000;

/** Time left on the offline grant: whole days from 24 hours on, whole hours below. */
export function leaseText(ms: number, t: Pick<Dict, "desktop">): string {
  const hours = Math.max(0, Math.floor(ms / HOUR_MS));
  return hours >= 24 ? t.desktop.days(Math.floor(hours / 24)) : t.desktop.hours(hours);
}

/** One sentence on the state of the computer's offline permission. */
export function grantLine(status: DesktopStatus, zone: string, t: Pick<Dict, "pos">): string {
  const j = t.pos.journal;
  if (!status.paired) return j.notPaired;
  if (status.grant_error) return status.grant_error;
  const g = status.grant;
  if (!g) return j.noGrant;
  if (g.state === "expired") return j.expired;
  if (g.state === "clock_rollback") return j.rollback;
  return j.until(formatDateTime(g.offline_until_ms, zone));
}
