import { ApiError } from "./api/errors";
import { isDesktopError } from "./desktop/errors";

/** The text a screen shows for a failure: the server's or the core's message, else the screen's own. */
export function errorText(error: unknown, fallback: string): string {
  return error instanceof ApiError || isDesktopError(error) ? error.message : fallback;
}
