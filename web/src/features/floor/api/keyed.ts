import { isApiError } from "@/lib/api/errors";
import type { IdempotencyKeeper } from "@/lib/api/idempotency";

/**
 * Sends a request that creates something with the keeper's key for this exact
 * target and body. Only a transport failure keeps the key, so re-sending the
 * same body after it replays the first attempt on the server; a success or an
 * error the server answered ends the attempt.
 */
export async function sendKeyed<T>(
  keeper: IdempotencyKeeper,
  target: string,
  body: unknown,
  send: (key: string) => Promise<T>,
): Promise<T> {
  const key = keeper.keyFor([target, body]);
  try {
    const reply = await send(key);
    keeper.forget();
    return reply;
  } catch (e) {
    if (isApiError(e) && e.status !== 0) keeper.forget();
    throw e;
  }
}
