/* The kitchen's rules: how old a ticket looks, its heading and its column. */
import type { Ticket, TicketStatus } from "./types";

export type AgeTone = "neutral" | "warning" | "destructive";

/** A waiting ticket warns at 10 minutes and alarms at 20; a ready one waits for the waiter, not the cook. */
export function ageTone(minutes: number, status: TicketStatus): AgeTone {
  if (status === "ready") return "neutral";
  if (minutes >= 20) return "destructive";
  if (minutes >= 10) return "warning";
  return "neutral";
}

export type Heading = { kind: "table"; text: string } | { kind: "queue"; text: string } | { kind: "order"; text: string };

export function ticketHeading(t: Ticket): Heading {
  if (t.table_label) return { kind: "table", text: t.table_label };
  if (t.queue_number != null && t.queue_number !== "") return { kind: "queue", text: String(t.queue_number) };
  return { kind: "order", text: String(t.order_number ?? "") };
}

export function ticketColumns(tickets: readonly Ticket[]): Record<TicketStatus, Ticket[]> {
  const out: Record<TicketStatus, Ticket[]> = { new: [], preparing: [], ready: [] };
  for (const t of tickets) if (t && out[t.status]) out[t.status].push(t);
  return out;
}

/**
 * Where "Navbat ekrani" leads. Inside the till the window never opens another
 * one and its own origin is nobody's web address: the shop's address opens in
 * the system browser instead, and without a known one there is no link.
 */
export function displayAddress(
  inShell: boolean,
  status: { device?: { base_url?: string | null } | null; last_base_url?: string | null } | undefined,
): string | null {
  if (!inShell) return "/display";
  const base = status?.device?.base_url || status?.last_base_url || "";
  if (!/^https?:\/\/[^/?#\s]+/i.test(base)) return null;
  return base.replace(/\/+$/, "") + "/display";
}
