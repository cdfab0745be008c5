import { createContext, useContext, useMemo, useState, type ReactNode } from "react";
import { queryOptions, useQueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "./api/client";
import { ApiError } from "./api/errors";
import { desktop, isDesktopPaired, isDesktopShell } from "./desktop/bridge";
import { pageLoader } from "./navigation";
import { queryKeys } from "./query-keys";
import type { Branch, SessionRecord } from "./session-types";

export type { Branch, SessionRecord } from "./session-types";

/** Branch switches stay on only when the tenant has the module behind them. */
export function maskSession(record: SessionRecord | null): SessionRecord | null {
  if (!record) return record;
  const modules = Array.isArray(record.modules) ? record.modules : [];
  const restaurant = modules.includes("restaurant");
  const delivery = modules.includes("delivery");
  return {
    ...record,
    branches: (record.branches ?? []).map((b) => ({
      ...b,
      dine_in_enabled: Boolean(b.dine_in_enabled) && restaurant,
      kitchen_enabled: Boolean(b.kitchen_enabled) && restaurant,
      delivery_enabled: Boolean(b.delivery_enabled) && delivery,
    })),
  };
}

export async function fetchSession(): Promise<SessionRecord | null> {
  // In the shell the server is reached only through the core, and only once
  // the computer is paired: before that nobody can be signed in, and the
  // page's own origin is no server to ask.
  if (isDesktopShell() && !(await isDesktopPaired())) return null;
  try {
    return maskSession(await unwrapApi(apiClient.GET<SessionRecord>("/api/v1/me")));
  } catch (e) {
    if (e instanceof ApiError && e.status === 401) return null;
    if (e instanceof ApiError && e.status === 0 && isDesktopShell() && (await isDesktopPaired())) {
      try {
        return maskSession(await desktop.cachedMe());
      } catch {
        return null;
      }
    }
    throw e;
  }
}

export const sessionQuery = queryOptions({
  queryKey: queryKeys.me,
  queryFn: fetchSession,
  staleTime: 60_000,
  retry: false,
});

/** The first screen of a user. */
export function homePathFor(session: Pick<SessionRecord, "permissions" | "branches">): string {
  const has = (p: string) => session.permissions.includes(p);
  if (has("reports.read")) return "/admin";
  if (has("pos.sell")) return "/pos";
  if (has("kitchen.manage") && !has("orders.read")) return "/kitchen";
  if (has("delivery.perform") && !has("orders.read")) return "/courier";
  if (has("orders.manage")) return "/admin/orders";
  if (has("orders.create") && session.branches.some((b) => b.dine_in_enabled)) return "/floor";
  return "/admin";
}

/**
 * Where the admin index sends a user without reports, or null to show the dashboard. `firstScreen` is
 * the first entry of the user's back-office menu: a storekeeper or a staff manager works there, and
 * only a user without any back-office screen is sent on to the courier's.
 */
export function adminIndexRedirect(session: SessionRecord, firstScreen: string | null = null): string | null {
  const has = (p: string) => session.permissions.includes(p);
  if (has("reports.read")) return null;
  if (has("orders.read")) return has("orders.manage") ? "/admin/orders" : "/admin/sales";
  const home = homePathFor(session);
  return home === "/admin" ? (firstScreen ?? "/courier") : home;
}

const SessionContext = createContext<SessionRecord | null>(null);

export function useSession(): SessionRecord {
  const s = useContext(SessionContext);
  if (!s) throw new Error("useSession outside RequireAuth");
  return s;
}

export function usePermission(): (permission: string) => boolean {
  const s = useContext(SessionContext);
  return (p: string) => Boolean(s?.permissions.includes(p));
}

export const BRANCH_STORAGE_PREFIX = "pelvarok.branch.";

interface BranchValue {
  branchId: string;
  branch: Branch | undefined;
  setBranchId: (id: string) => void;
}
const BranchContext = createContext<BranchValue | null>(null);

export function useBranch(): BranchValue {
  const b = useContext(BranchContext);
  if (!b) throw new Error("useBranch outside RequireAuth");
  return b;
}

function readStoredBranch(tenantId: string): string | null {
  try {
    return localStorage.getItem(BRANCH_STORAGE_PREFIX + tenantId);
  } catch {
    return null;
  }
}

/** The chosen branch: the stored one when the user still has it, else the first. */
export function pickBranchId(session: SessionRecord, stored: string | null): string {
  if (stored && session.branches.some((b) => b.id === stored)) return stored;
  return session.branches[0]?.id ?? "";
}

export function SessionProvider({ session, children }: { session: SessionRecord; children: ReactNode }) {
  const [stored, setStored] = useState(() => readStoredBranch(session.tenant.id));
  const branchId = pickBranchId(session, stored);
  const value = useMemo<BranchValue>(
    () => ({
      branchId,
      branch: session.branches.find((b) => b.id === branchId),
      setBranchId: (id: string) => {
        setStored(id);
        try {
          localStorage.setItem(BRANCH_STORAGE_PREFIX + session.tenant.id, id);
        } catch {
          /* the choice then lasts only for this page load */
        }
      },
    }),
    [branchId, session],
  );
  return (
    <SessionContext.Provider value={session}>
      <BranchContext.Provider value={value}>{children}</BranchContext.Provider>
    </SessionContext.Provider>
  );
}

export function useSignOut(): () => Promise<void> {
  const queryClient = useQueryClient();
  return async () => {
    try {
      if (await isDesktopPaired()) await desktop.signOut();
      else await unwrapApi(apiClient.POST("/api/v1/auth/logout"));
    } catch {
      /* signing out goes on whatever the server or core says */
    }
    queryClient.clear();
    pageLoader.load("/login");
  };
}
