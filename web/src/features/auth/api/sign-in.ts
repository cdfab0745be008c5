import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { desktop } from "@/lib/desktop/bridge";
import type { SessionRecord } from "@/lib/session";

export interface PublicTenant {
  name: string;
  business_type: "retail" | "cafe" | "restaurant" | "mixed";
}

export const desktopStatusQuery = queryOptions({
  queryKey: ["desktop-status"],
  queryFn: () => desktop.status(),
  retry: false,
});

export function publicTenantQuery(enabled: boolean) {
  return queryOptions({
    queryKey: ["public-tenant"],
    queryFn: () => unwrapApi(apiClient.GET<PublicTenant>("/api/v1/public/tenant")),
    retry: false,
    enabled,
  });
}

export function passwordSignIn(email: string, password: string, paired: boolean): Promise<SessionRecord> {
  if (paired) return desktop.signIn(email, password);
  return unwrapApi(apiClient.POST<SessionRecord>("/api/v1/auth/login", { body: { email, password } }));
}
