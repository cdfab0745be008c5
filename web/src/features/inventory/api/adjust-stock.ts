import { apiClient, unwrapApi } from "@/lib/api/client";
import type { AdjustItem } from "../adjust";

export interface AdjustBody {
  branch_id: string;
  reason: string;
  items: [AdjustItem];
}

export function adjustStock(body: AdjustBody, idempotencyKey: string): Promise<unknown> {
  return unwrapApi(
    apiClient.POST<unknown>("/api/v1/store/inventory/adjustments", { params: { header: { "Idempotency-Key": idempotencyKey } }, body }),
  );
}
