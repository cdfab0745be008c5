/*
 * The window's own network flag, as the till follows it inside the shell.
 *
 * A till with nothing to send asks the server nothing: with the cable pulled
 * out and the cashier idle, no request would fail, and the till would stay
 * online until the core's next grant renewal, minutes later. The window learns
 * of a lost network by itself within seconds. When it says offline, one read
 * goes to the server at once: its answer keeps the till online (a server on the
 * shop's own network may still be reached), its lost connection turns the till
 * to the offline cashier by the transport's rule and tells the core that the
 * server is lost, so that its sync passes ask until it is back. A read that
 * hangs gives the offline cashier after a short grace. When the window says
 * online again, the same read brings the online cashier back as soon as the
 * server answers. Nothing but that read is ever sent on these events.
 */
import { isDesktopPaired } from "./bridge";
import { onlineState, setOnline } from "./online";

/** How long a read of the server may hang after the window went offline before the till turns offline. */
export const OFFLINE_GRACE_MS = 3_000;

/**
 * Follows the window's "offline" and "online" events; `probe` reads the server
 * through the core (its outcome sets the online flag). Returns the unsubscribe.
 */
export function followWindowNetwork(
  probe: () => Promise<unknown>,
  graceMs: number = OFFLINE_GRACE_MS,
  target: Window = window,
): () => void {
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const read = async (mine: number, offlineAfterGrace: boolean) => {
    if (!(await isDesktopPaired()) || mine !== generation) return;
    if (offlineAfterGrace) {
      timer = setTimeout(() => {
        if (mine === generation) setOnline(false);
      }, graceMs);
    }
    try {
      await probe();
    } catch {
      // The transport already set the flag by the failure's kind.
    } finally {
      if (mine === generation) clearTimeout(timer);
    }
  };
  const onOffline = () => {
    clearTimeout(timer);
    void read(++generation, true);
  };
  const onOnline = () => {
    clearTimeout(timer);
    const mine = ++generation;
    if (!onlineState.get()) void read(mine, false);
  };
  target.addEventListener("offline", onOffline);
  target.addEventListener("online", onOnline);
  return () => {
    generation++;
    clearTimeout(timer);
    target.removeEventListener("offline", onOffline);
    target.removeEventListener("online", onOnline);
  };
}
