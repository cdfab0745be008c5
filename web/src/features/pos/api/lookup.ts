import { apiClient, unwrapApi } from "@/lib/api/client";

export interface CodeLookup {
  product_id: string;
  variant_id: string;
}

/** The server's answer for a code that the loaded catalog does not know. */
export function lookupCode(code: string): Promise<CodeLookup> {
  return unwrapApi(apiClient.GET<CodeLookup>("/api/v1/store/pos/lookup", { params: { query: { code } } }));
}
