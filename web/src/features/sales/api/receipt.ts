import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Receipt } from "@/lib/receipt";

export const receiptKey = (receiptId: string) => ["receipt", receiptId] as const;

export function fetchReceipt(receiptId: string): Promise<Receipt> {
  return unwrapApi(apiClient.GET<Receipt>("/api/v1/store/receipts/{receiptId}", { params: { path: { receiptId } } }));
}

export const receiptQuery = (receiptId: string | null) =>
  queryOptions({
    queryKey: receiptKey(receiptId ?? ""),
    queryFn: () => fetchReceipt(receiptId as string),
    enabled: receiptId !== null,
  });
