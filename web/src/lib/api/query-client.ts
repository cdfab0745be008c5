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

/*
 * The window's offline flag holds nothing back: a request goes out when it is
 * made and fails at once when the server cannot be reached. The query library
 * would otherwise hold every query and change while the window says offline and
 * send the held changes when it says online again: a payment the cashier
 * stopped waiting for, booked minutes later, perhaps after the same purchase was
 * sold offline. A failure instead reaches the screen as any lost connection
 * does; inside the shell it hands the till to the offline cashier, whose reads
 * go to the core on this computer and never wait for the network.
 */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        networkMode: "always",
        staleTime: 30_000,
        refetchOnWindowFocus: false,
        // Reading again when the connection returns is harmless; only reads are ever repeated by themselves.
        refetchOnReconnect: true,
        retry: shouldRetryQuery,
        retryDelay: queryRetryDelay,
      },
      mutations: { networkMode: "always", retry: false },
    },
  });
}

/** The one query cache of the page. */
export const queryClient = createQueryClient();
