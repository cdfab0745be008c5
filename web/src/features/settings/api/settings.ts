import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { keyReused, sendOnce } from "@/lib/api/send-once";
import { queryKeys } from "@/lib/query-keys";

export interface Category {
  id: string;
  name: string;
  sort: number;
  is_active: boolean;
  parent_id?: string | null;
}

export interface Modifier {
  id: string;
  name: string;
  price_delta_amount: number;
  is_active: boolean;
}

export interface ModifierGroup {
  id: string;
  name: string;
  min_select: number;
  max_select: number;
  modifiers?: Modifier[];
}

export interface FloorTable {
  id: string;
  name: string;
  seats: number;
  sort: number;
  is_active: boolean;
}

export const settingsKeys = {
  categories: ["categories"] as const,
  groups: ["modifier-groups"] as const,
  posCatalog: ["pos-catalog"] as const,
  floorAll: ["floor"] as const,
  floor: (branchId: string) => ["floor", branchId, "all"] as const,
};

export const categoriesQuery = queryOptions({
  queryKey: settingsKeys.categories,
  queryFn: () => unwrapApi(apiClient.GET<Category[]>("/api/v1/store/categories")),
});

export const groupsQuery = queryOptions({
  queryKey: settingsKeys.groups,
  queryFn: () => unwrapApi(apiClient.GET<ModifierGroup[]>("/api/v1/store/modifier-groups")),
});

export function floorQuery(branchId: string) {
  return queryOptions({
    queryKey: settingsKeys.floor(branchId),
    queryFn: () =>
      unwrapApi(
        apiClient.GET<{ table: FloorTable }[]>("/api/v1/store/floor", {
          params: { query: { branch_id: branchId, include_inactive: true } },
        }),
      ),
  });
}

/** Saves the branch; the whole page reads branches from the session, so it is fetched again. */
export function useSaveBranch() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: ({ id, body }: { id: string; body: Record<string, unknown> }) =>
      unwrapApi(apiClient.PUT<unknown>("/api/v1/store/branches/{branchId}", { params: { path: { branchId: id } }, body })),
    onSuccess: () => qc.invalidateQueries({ queryKey: queryKeys.me }),
  });
}

/** A new category, table or group is shown by its name. */
const named = (b: { name?: unknown }) => String(b.name ?? "");

export function useAddCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (body: { name: string; sort: number }) => {
      await sendOnce("category", body, (key, sent) =>
        unwrapApi(apiClient.POST<unknown>("/api/v1/store/categories", { params: { header: { "Idempotency-Key": key } }, body: sent })),
        named,
      );
    },
    onSuccess: () => qc.invalidateQueries({ queryKey: settingsKeys.categories }),
    // The earlier attempt made it: the list shows it.
    onError: (e) => {
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: settingsKeys.categories });
    },
  });
}

export function useToggleCategory() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (c: Category) =>
      unwrapApi(
        apiClient.PUT<unknown>("/api/v1/store/categories/{categoryId}", {
          params: { path: { categoryId: c.id } },
          body: { name: c.name, sort: c.sort, is_active: !c.is_active, parent_id: c.parent_id ?? null },
        }),
      ),
    onSuccess: () => qc.invalidateQueries({ queryKey: settingsKeys.categories }),
  });
}

export function useAddTable() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async (body: { branch_id: string; name: string; seats: number; sort: number }) => {
      await sendOnce(`table:${body.branch_id}`, body, (key, sent) =>
        unwrapApi(apiClient.POST<unknown>("/api/v1/store/tables", { params: { header: { "Idempotency-Key": key } }, body: sent })),
        named,
      );
    },
    onSuccess: () => qc.invalidateQueries({ queryKey: settingsKeys.floorAll }),
    // The earlier attempt made it: the list shows it.
    onError: (e) => {
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: settingsKeys.floorAll });
    },
  });
}

export function useToggleTable() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (tb: FloorTable) =>
      unwrapApi(
        apiClient.PUT<unknown>("/api/v1/store/tables/{tableId}", {
          params: { path: { tableId: tb.id } },
          body: { name: tb.name, seats: tb.seats, sort: tb.sort, is_active: !tb.is_active },
        }),
      ),
    onSuccess: () => qc.invalidateQueries({ queryKey: settingsKeys.floorAll }),
  });
}

export function useSaveGroup() {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: async ({ id, body }: { id?: string; body: object }) => {
      if (id) {
        await unwrapApi(apiClient.PUT<unknown>("/api/v1/store/modifier-groups/{groupId}", { params: { path: { groupId: id } }, body }));
        return;
      }
      await sendOnce("modifier-group", body, (key, sent) =>
        unwrapApi(apiClient.POST<unknown>("/api/v1/store/modifier-groups", { params: { header: { "Idempotency-Key": key } }, body: sent })),
        named,
      );
    },
    onSuccess: () => {
      void qc.invalidateQueries({ queryKey: settingsKeys.groups });
      void qc.invalidateQueries({ queryKey: settingsKeys.posCatalog });
    },
    // The earlier attempt made it: the list shows it.
    onError: (e) => {
      if (keyReused(e)) void qc.invalidateQueries({ queryKey: settingsKeys.groups });
    },
  });
}
