/* The computer tills card's rules: which computer serves a register, the integrity texts, the code's countdown. */

export interface Register {
  id: string;
  name: string;
  is_active: boolean;
}

export interface Device {
  id: string;
  name: string;
  register_id: string | null;
  status: string;
  last_seen_at: string | null;
  integrity_alert?: string | null;
  integrity_alert_at?: string | null;
  offline_missing_count?: number;
  offline_missing_seq?: number[];
  offline_duplicate_seq?: number;
}

/** The first active computer of the register; revoked ones are history. */
export function pairedDevice(register: Pick<Register, "id">, devices: readonly Device[]): Device | undefined {
  return devices.find((d) => d.status === "active" && d.register_id === register.id);
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

export function missingCount(d: Device): number {
  return count(d.offline_missing_count);
}

export function duplicateCount(d: Device): number {
  return count(d.offline_duplicate_seq);
}

export function needsAttention(d: Device): boolean {
  return Boolean(d.integrity_alert) || missingCount(d) > 0 || duplicateCount(d) > 0;
}

/** The sequence numbers the server sent, each as "#n". */
export function seqList(d: Device): string {
  return (Array.isArray(d.offline_missing_seq) ? d.offline_missing_seq : []).map((n) => `#${n}`).join(", ");
}

/** Whole seconds left of a pairing code, never below 0. */
export function remainingSeconds(expiresAt: string, now: number): number {
  const end = Date.parse(expiresAt);
  if (Number.isNaN(end)) return 0;
  return Math.max(0, Math.round((end - now) / 1000));
}

export function mmss(seconds: number): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}
