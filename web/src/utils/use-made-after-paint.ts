import { useCallback, useEffect, useRef } from "react";

/**
 * Runs `task` in a task of its own once the next frame is drawn; the returned function cancels it.
 * Work that the first screen does not show waits here, so a catalog's tiles come before its index.
 */
export function afterPaint(task: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== "function") {
    timer = setTimeout(task, 0);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(task, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}

/** Resolves in a task of its own once the next frame is drawn. */
export function nextPaint(): Promise<void> {
  return new Promise((resolve) => void afterPaint(resolve));
}

export interface MadeAfterPaintOptions<L> {
  /** While true nothing is made ahead of use (a list that is still growing). */
  wait?: boolean;
  /** More work on the list for after the paint, stopped when the list changes; returns its stop. */
  alongside?: (list: L) => () => void;
}

/**
 * A value made from `list` at its first use, or after the screen showing the list is drawn, whichever
 * comes first. `make` gets what was made from the list before, so it can build on it.
 */
export function useMadeAfterPaint<L, V>(
  list: L,
  make: (list: L, before: { list: L; value: V } | null) => V,
  options: MadeAfterPaintOptions<L> = {},
): () => V {
  const made = useRef<{ list: L; value: V } | null>(null);
  const latest = useRef({ list, make });
  latest.current = { list, make };
  const get = useCallback(() => {
    const { list: now, make: build } = latest.current;
    const before = made.current;
    if (before === null || before.list !== now) made.current = { list: now, value: build(now, before) };
    return made.current!.value;
  }, []);
  const { wait = false, alongside } = options;
  const alongsideRef = useRef(alongside);
  alongsideRef.current = alongside;
  useEffect(() => {
    if (wait) return;
    let stop = () => {};
    const cancel = afterPaint(() => {
      get();
      stop = alongsideRef.current?.(list) ?? stop;
    });
    return () => {
      cancel();
      stop();
    };
  }, [list, wait, get]);
  return get;
}
