import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Ticket } from "../types";
import { kitchenKeys } from "./keys";

export const ticketsQuery = (branchId: string) =>
  queryOptions({
    queryKey: kitchenKeys.tickets(branchId),
    queryFn: () =>
      unwrapApi(apiClient.GET<Ticket[]>("/api/v1/store/kitchen/tickets", { params: { query: { branch_id: branchId } } })).then(
        (r) => (Array.isArray(r) ? r.filter((t) => t && typeof t.order_id === "string") : []),
      ),
    enabled: branchId !== "",
    refetchInterval: 4_000,
  });
