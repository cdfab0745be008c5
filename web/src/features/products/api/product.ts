import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Product } from "../types";

export const productKey = (productId: string) => ["product", productId] as const;

export const productQuery = (productId: string) =>
  queryOptions({
    queryKey: productKey(productId),
    queryFn: () => unwrapApi(apiClient.GET<Product>("/api/v1/store/products/{productId}", { params: { path: { productId } } })),
  });
