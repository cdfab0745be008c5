/* One press, one request: the guard of every button that asks the server to move something on (an order, a job, a ticket). */
import { useRef, useState } from "react";
import { useMutation } from "@tanstack/react-query";
import { errorText } from "@/lib/errors";
import { useT } from "@/lib/i18n";

export interface OneActionOptions<V, R> {
  /** The request. */
  run: (vars: V) => Promise<R>;
  /** Takes the reply in at once (the reply is the server's word on the thing acted on). */
  onAnswer?: (reply: R, vars: V) => void;
  /**
   * Reads again what the screen shows of the thing acted on. It runs after an answer, a
   * refusal and a lost reply alike: after a refusal the thing has moved on without this
   * screen, and after a lost reply the action may have been carried out. Left out where
   * the reply is all there is to know.
   */
  reread?: (vars: V) => Promise<unknown>;
  /** After the re-read: the action was carried out. */
  onSuccess?: (reply: R, vars: V) => void;
  /** After the re-read and the notice: the action failed or its reply was lost. */
  onError?: (error: unknown, vars: V) => void;
  /** The notice's words for a failure that brings none of its own (the server's refusal says why). */
  failed?: string;
  /** Tells the user of a failure, after the re-read and before `onError`: the screen's notice. */
  tell: (notice: string) => void;
}

export interface OneAction<V> {
  /** Sends the action unless one of this guard's is still on its way or being re-read; false when it sent nothing. */
  act: (vars: V) => boolean;
  /** From the press until the re-read has come back. */
  busy: boolean;
}

/**
 * The guard is taken in the press itself: a disabled button, or a pending flag, reaches the
 * screen only with the next drawing, and a double click lands before it. It is let go only once
 * the screen has read again what the server holds, so a button is never offered again for an
 * action already done, nor a second time for a state the screen has not seen yet.
 *
 * A failure is told after the re-read, in a notice (`tell`): what the re-read drew may have taken away the
 * card or the dialog that was pressed (a refused cancel of an order the courier has meanwhile picked
 * up leaves the order no buttons), and a refusal must never pass for an action done.
 */
export function useOneAction<V = void, R = unknown>(options: OneActionOptions<V, R>): OneAction<V> {
  const t = useT();
  const held = useRef(false);
  const [busy, setBusy] = useState(false);
  const latest = useRef(options);
  latest.current = options;
  const mutation = useMutation({
    // The press decides what is sent: the request and its re-read are the ones of the drawing pressed.
    mutationFn: async ({ vars, at }: { vars: V; at: OneActionOptions<V, R> }) => {
      let reply: R;
      try {
        reply = await at.run(vars);
        at.onAnswer?.(reply, vars);
      } catch (e) {
        await at.reread?.(vars).catch(() => undefined);
        throw e;
      }
      await at.reread?.(vars).catch(() => undefined);
      return reply;
    },
    onSuccess: (reply, { vars }) => latest.current.onSuccess?.(reply, vars),
    // The mutation's own callbacks: they run whether or not the screen that pressed is still there.
    onError: (e, { vars, at }) => {
      at.tell(errorText(e, at.failed ?? t.common.error));
      latest.current.onError?.(e, vars);
    },
  });
  const act = (vars: V): boolean => {
    if (held.current) return false;
    held.current = true;
    setBusy(true);
    mutation.mutate(
      { vars, at: latest.current },
      {
        onSettled: () => {
          held.current = false;
          setBusy(false);
        },
      },
    );
    return true;
  };
  return { act, busy: busy || mutation.isPending };
}
