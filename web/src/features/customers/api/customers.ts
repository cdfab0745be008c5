import { keepPreviousData, queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi, unwrapList } from "@/lib/api/client";
import { keyReused, sendOnce } from "@/lib/api/send-once";

export interface Customer {
  id: string;
  name: string;
  phone: string | null;
  note?: string | null;
  is_active: boolean;
  order_count?: number;
  total_amount?: number;
  last_order_at?: string | null;
}

export interface CustomerOrder {
  id: string;
  number: number | string;
  created_at: string;
  completed_at: string | null;
  branch_name?: string | null;
  status: string;
  total_amount: number;
}

export interface CustomerDetailReply {
  customer: Customer;
  orders?: CustomerOrder[];
}

export const customerKeys = {
  all: ["customers"] as const,
  list: (search: string, page: number, size: number) => ["customers", search, "admin", page, size] as const,
  one: (id: string) => ["customer", id] as const,
};

export function customersQuery(search: string, page: number, size: number) {
  return queryOptions({
    queryKey: customerKeys.list(search, page, size),
    queryFn: () =>
      unwrapList(
        apiClient.GET<Customer[]>("/api/v1/store/customers", {
          params: { query: { q: search === "" ? undefined : search, limit: size, offset: page * size } },
        }),
      ),
    placeholderData: keepPreviousData,
  });
}

export function customerQuery(id: string) {
  return queryOptions({
    queryKey: customerKeys.one(id),
    queryFn: () =>
      unwrapApi(apiClient.GET<CustomerDetailReply>("/api/v1/store/customers/{customerId}", { params: { path: { customerId: id } } })),
  });
}

export interface CustomerBody {
  name: string;
  phone: string;
  note: string;
}

/** Adds a card (POST, with the page's idempotency key) or saves a given one (PUT with its state). */
export function useSaveCustomer() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ body, existing }: { body: CustomerBody; existing?: Customer }): Promise<Customer> => {
      if (existing) {
        const saved = await unwrapApi(
          apiClient.PUT<Customer>("/api/v1/store/customers/{customerId}", {
            params: { path: { customerId: existing.id } },
            body: { ...body, is_active: existing.is_active },
          }),
        );
        return { ...existing, ...body, ...(saved ?? {}) };
      }
      // The target is the till's new customer's too: both make a customer.
      return sendOnce("customer", body, (key, sent) =>
        unwrapApi(apiClient.POST<Customer>("/api/v1/store/customers", { params: { header: { "Idempotency-Key": key } }, body: sent })),
        (b) => [b.name, b.phone].filter(Boolean).join(", "),
      );
    },
    onSuccess: (saved) => {
      void qc.invalidateQueries({ queryKey: customerKeys.all });
      if (saved?.id) void qc.invalidateQueries({ queryKey: customerKeys.one(saved.id) });
    },
    // Nothing kept under the key was made: the list shows what was.
    onError: (e) => {
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: customerKeys.all });
    },
  });
}

/** Switches a card on or off, sending its other fields as they are (a missing phone as the empty text). */
export function useToggleCustomer() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (c: Customer) =>
      unwrapApi(
        apiClient.PUT<Customer>("/api/v1/store/customers/{customerId}", {
          params: { path: { customerId: c.id } },
          body: { name: c.name, phone: c.phone ?? "", note: c.note ?? "", is_active: !c.is_active },
        }),
      ),
    onSuccess: (_r, c) => {
      void qc.invalidateQueries({ queryKey: customerKeys.one(c.id) });
      void qc.invalidateQueries({ queryKey: customerKeys.all });
    },
  });
}
