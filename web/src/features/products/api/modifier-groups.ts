import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { ModifierGroup } from "../types";

export const modifierGroupsQuery = queryOptions({
  queryKey: ["modifier-groups"],
  queryFn: () => unwrapApi(apiClient.GET<ModifierGroup[]>("/api/v1/store/modifier-groups")),
});
