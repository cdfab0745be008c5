/*
 * A primitive's code kept out of the first load, and out of what the window
 * fetches while a screen comes up: fetched when its trigger is pointed at,
 * focused or pressed (a press opens it as soon as the code is in).
 */
import { useState } from "react";

export interface Deferred<M> {
  /** The module, once it is in. */
  get(): M | null;
  fetch(): Promise<M>;
}

export function deferred<M>(load: () => Promise<M>): Deferred<M> {
  let mod: M | null = null;
  let loading: Promise<M> | null = null;
  return {
    get: () => mod,
    // A failed download (a dropped connection) is tried again on the next use.
    fetch: () =>
      (loading ??= load().then(
        (m) => (mod = m),
        (e: unknown) => {
          loading = null;
          throw e;
        },
      )),
  };
}

/**
 * Whether the element is drawn by the loaded module yet, and whether it was pressed
 * before that (it then opens as soon as it is drawn). `wake` is the press.
 */
export function useDeferred<M>(d: Deferred<M>): { live: boolean; openAtOnce: boolean; wake: () => void } {
  const [live, setLive] = useState(() => d.get() !== null);
  const [openAtOnce, setOpenAtOnce] = useState(false);
  return {
    live,
    openAtOnce,
    wake: () => {
      setOpenAtOnce(true);
      setLive(true);
    },
  };
}
