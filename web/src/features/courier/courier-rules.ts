/* The courier's figures for today: what was delivered on the shop's calendar day and the cash it brought. */
import { shopDate } from "@/utils/dates";

export interface DeliveryJob {
  id: string;
  order_id?: string;
  order_number?: number | string;
  status: string;
  customer_name?: string | null;
  customer_phone?: string | null;
  delivery_address?: string | null;
  note?: string | null;
  scheduled_for?: string | null;
  cod_amount?: number | null;
  failure_reason?: string | null;
  delivered_at?: string | null;
}

/** Jobs delivered today in the shop's zone, whatever the device's own zone; a job without delivered_at never counts. */
export function todayFigures(jobs: readonly DeliveryJob[], now: number, zone: string): { count: number; cash: number } {
  const today = shopDate(now, zone);
  let count = 0;
  let cash = 0;
  for (const job of jobs) {
    const at = job.delivered_at ? Date.parse(job.delivered_at) : NaN;
    if (!Number.isFinite(at) || shopDate(at, zone) !== today) continue;
    count += 1;
    cash += Number.isSafeInteger(job.cod_amount) ? (job.cod_amount as number) : 0;
  }
  return { count, cash };
}
