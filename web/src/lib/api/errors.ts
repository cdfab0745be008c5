/** The error of every failed server call. */
export class ApiError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details?: unknown;
  constructor(status: number, code: string, message: string, details?: unknown) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError;
}

/**
 * A server fault (5xx) leaves open whether the request was carried out before
 * the server failed, as a lost connection does; a refusal (4xx) carried nothing out.
 */
export function isServerFault(e: unknown): boolean {
  return e instanceof ApiError && e.status >= 500;
}
