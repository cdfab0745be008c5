import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { isApiError } from "@/lib/api/errors";
import { desktop } from "@/lib/desktop/bridge";
import { queryKeys } from "@/lib/query-keys";
import type { SessionRecord } from "@/lib/session";

export interface PublicTenant {
  name: string;
  business_type: "retail" | "cafe" | "restaurant" | "mixed";
}

/** The sign-in page's own cached data. */
export const authKeys = {
  publicTenant: ["public-tenant"] as const,
  /** Every write of the sign-in page: while one runs, the page is not rebuilt for a language change. */
  writes: ["sign-in"] as const,
};

const keyringFailed = (error: unknown) => isApiError(error) && error.status === 0 && error.code === "keychain_error";

export function publicTenantQuery(enabled: boolean) {
  return queryOptions({
    queryKey: authKeys.publicTenant,
    queryFn: () => unwrapApi(apiClient.GET<PublicTenant>("/api/v1/public/tenant")),
    // A keyring that did not answer the core (stalled, restarting) is a failure to read, not a missing
    // shop: asked again, ever more slowly, until it answers.
    retry: (_count, error) => keyringFailed(error),
    retryDelay: (attempt) => Math.min(1000 * 2 ** attempt, 30_000),
    enabled,
  });
}

export function passwordSignIn(email: string, password: string, paired: boolean): Promise<SessionRecord> {
  if (paired) return desktop.signIn(email, password);
  return unwrapApi(apiClient.POST<SessionRecord>("/api/v1/auth/login", { body: { email, password } }));
}

export function usePasswordSignIn(paired: boolean) {
  return useMutation({
    mutationKey: authKeys.writes,
    mutationFn: ({ email, password }: { email: string; password: string }) => passwordSignIn(email, password, paired),
  });
}

export function useBrowserLogin() {
  return useMutation({ mutationKey: authKeys.writes, mutationFn: (baseUrl: string | null) => desktop.browserLogin(baseUrl) });
}

/** Pairing and unpairing change what the core reports and which shop answers. */
function useDeviceChange<A>(run: (args: A) => Promise<unknown>) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: authKeys.writes,
    mutationFn: run,
    onSuccess: () => {
      void queryClient.invalidateQueries({ queryKey: queryKeys.desktopStatus });
      void queryClient.invalidateQueries({ queryKey: authKeys.publicTenant });
    },
  });
}

export function usePair() {
  return useDeviceChange(({ baseUrl, code, name }: { baseUrl: string; code: string; name: string }) =>
    desktop.pair(baseUrl, code, name),
  );
}

export function useUnpair() {
  return useDeviceChange(() => desktop.unpair());
}
