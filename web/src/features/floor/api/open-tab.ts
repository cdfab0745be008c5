import { apiClient, unwrapApi } from "@/lib/api/client";

export interface OpenTabBody {
  table_id: string;
  guests?: number;
}

export function openTab(body: OpenTabBody, idempotencyKey: string): Promise<{ id: string }> {
  return unwrapApi(
    apiClient.POST<{ id: string }>("/api/v1/store/tabs", { body, params: { header: { "Idempotency-Key": idempotencyKey } } }),
  );
}
