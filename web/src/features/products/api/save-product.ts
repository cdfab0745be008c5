import { apiClient, unwrapApi } from "@/lib/api/client";
import type { ProductBody } from "../form";
import type { Product } from "../types";

/** POST for a new product, PUT for an existing one; the reply is the stored product. */
export function saveProduct(productId: string | null, body: ProductBody): Promise<Product> {
  return unwrapApi(
    productId === null
      ? apiClient.POST<Product>("/api/v1/store/products", { body })
      : apiClient.PUT<Product>("/api/v1/store/products/{productId}", { params: { path: { productId } }, body }),
  );
}
