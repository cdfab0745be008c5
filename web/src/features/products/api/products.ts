import { keepPreviousData, queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Product } from "../types";

export interface ProductsFilter {
  search: string;
  category: string;
  page: number;
  pageSize: number;
}

export function fetchProducts(f: ProductsFilter): Promise<{ items?: Product[] | null; total?: number | null }> {
  const q = f.search.trim();
  return unwrapApi(
    apiClient.GET<{ items?: Product[] | null; total?: number | null }>("/api/v1/store/products", {
      params: {
        query: {
          include_inactive: true,
          limit: f.pageSize,
          offset: f.page * f.pageSize,
          q: q === "" ? undefined : q,
          category_id: f.category === "all" ? undefined : f.category,
        },
      },
    }),
  );
}

export const productsQuery = (f: ProductsFilter) =>
  queryOptions({
    queryKey: ["products", f.search.trim(), f.category, f.page, f.pageSize],
    queryFn: () => fetchProducts(f),
    placeholderData: keepPreviousData,
  });
