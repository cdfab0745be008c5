import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { Category } from "../types";

export const categoriesQuery = queryOptions({
  queryKey: ["categories"],
  queryFn: () => unwrapApi(apiClient.GET<Category[]>("/api/v1/store/categories")),
});
