import { QueryClient } from "@tanstack/react-query";
import { ApiError } from "./errors";

/** Retry a failed query only for transport or server faults, at most twice. */
export function shouldRetryQuery(failureCount: number, error: unknown): boolean {
  if (failureCount >= 2) return false;
  if (!(error instanceof ApiError)) return true;
  // The same reply is as long the next time; each try would fetch its 10 MiB again.
  if (error.code === "response_too_large") return false;
  return error.status === 0 || error.status >= 500;
}

export function queryRetryDelay(attempt: number): number {
  return Math.min(1000 * 2 ** attempt, 30_000);
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30_000,
        refetchOnWindowFocus: false,
        retry: shouldRetryQuery,
        retryDelay: queryRetryDelay,
      },
      mutations: { retry: false },
    },
  });
}

/** The one query cache of the page. */
export const queryClient = createQueryClient();
