import { useEffect, useRef } from "react";

/**
 * Scrolls the list's item that was just added or changed into view, so the
 * cashier sees what a scan or a key did even in a long cart. Items carry
 * their key in `data-key`; `value` is what counts as a change (the quantity).
 */
export function useRevealChanged<T>(items: readonly T[], key: (item: T) => string, value: (item: T) => unknown) {
  const list = useRef<HTMLUListElement>(null);
  const before = useRef(new Map<string, unknown>());
  useEffect(() => {
    const seen = before.current;
    const changed = items.find((item) => !seen.has(key(item)) || seen.get(key(item)) !== value(item));
    before.current = new Map(items.map((item) => [key(item), value(item)]));
    if (changed === undefined) return;
    const wanted = key(changed);
    const el = [...(list.current?.children ?? [])].find((c) => (c as HTMLElement).dataset.key === wanted);
    el?.scrollIntoView?.({ block: "nearest" });
  }, [items, key, value]);
  return list;
}
