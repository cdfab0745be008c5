import { apiClient, unwrapApi } from "@/lib/api/client";

export interface SettlementBody {
  courier_user_id: string;
  shift_id: string;
  amount: number;
  note: string;
}

/** Takes a courier's cash into the till; the reply holds what was taken and what the courier still holds. */
export function postSettlement(body: SettlementBody, key: string) {
  return unwrapApi(
    apiClient.POST<{ amount: number; balance_amount: number }>("/api/v1/store/pos/courier-settlements", {
      params: { header: { "Idempotency-Key": key } },
      body,
    }),
  );
}
