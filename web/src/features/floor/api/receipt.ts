import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Receipt } from "@/lib/receipt";
import { floorKeys } from "./keys";

export const receiptQuery = (receiptId: string) =>
  queryOptions({
    queryKey: floorKeys.receipt(receiptId),
    queryFn: () => unwrapApi(apiClient.GET<Receipt>("/api/v1/store/receipts/{receiptId}", { params: { path: { receiptId } } })),
  });
