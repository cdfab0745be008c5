import { apiClient, unwrapApi } from "@/lib/api/client";

export function lookupCode(code: string): Promise<{ product_id?: string | null }> {
  return unwrapApi(apiClient.GET<{ product_id?: string | null }>("/api/v1/store/pos/lookup", { params: { query: { code } } }));
}
