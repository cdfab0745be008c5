import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";

export interface PickedCustomer {
  id: string;
  name: string;
  phone?: string | null;
  order_count?: number;
  total_amount?: number;
  is_active?: boolean;
}

/** Customers found by name or phone for the sale; an empty text lists without a filter. */
export const customerSearchQuery = (q: string) =>
  queryOptions({
    queryKey: ["customers", q] as const,
    queryFn: () =>
      unwrapApi(
        apiClient.GET<PickedCustomer[]>("/api/v1/store/customers", { params: { query: { q: q === "" ? undefined : q, limit: 20 } } }),
      ),
  });

export function postCustomer(body: { name: string; phone?: string }, key: string) {
  return unwrapApi(
    apiClient.POST<PickedCustomer>("/api/v1/store/customers", { body, params: { header: { "Idempotency-Key": key } } }),
  );
}
