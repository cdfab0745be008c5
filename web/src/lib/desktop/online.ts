/** The page's online flag: true at every page load, never stored. */
let online = true;
const listeners = new Set<() => void>();

export const onlineState = {
  get(): boolean {
    return online;
  },
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
};

export function setOnline(value: boolean): void {
  if (value === online) return;
  online = value;
  for (const l of [...listeners]) l();
}
