/*
 * What the page keeps across a reload, a crash of the window and a restart of the till: the open
 * attempts of its requests, a recorded sale's receipt owed to the screen, a sale's registration
 * owed to the fiscal module. In the desktop window the core keeps it in a private file and answers
 * a write once it is on disk, so a value written before a step outlives a kill -9 during that step;
 * the web process's own storage is written later and dies with it. In a plain browser it is the
 * page's local storage, as before.
 */
import { shellIpc, isDesktopShell } from "./ipc";

/** Writes to one key in the order they were asked for: the last one asked is the one kept. */
const writes = new Map<string, Promise<unknown>>();

/** The text kept under `key`, or null. A store that cannot be read answers null: nothing usable was kept. */
export async function readPageState(key: string): Promise<string | null> {
  await writes.get(key)?.catch(() => undefined);
  try {
    if (!isDesktopShell()) return localStorage.getItem(key);
    const value = await shellIpc().invoke("page_state_read", { key });
    if (typeof value === "string") return value;
    // An earlier version kept it in the web view's own storage: it moves to the core and leaves there.
    const left = localStorage.getItem(key);
    // Gone from there whatever the core took: a value it refuses (too large) is no attempt of this page.
    if (left !== null) {
      await writePageState(key, left).catch(() => undefined);
      localStorage.removeItem(key);
    }
    return left;
  } catch {
    return null;
  }
}

/** Keeps `value` under `key` (null forgets it); resolves once it is kept, rejects when it could not be. */
export function writePageState(key: string, value: string | null): Promise<void> {
  const write = async () => {
    if (isDesktopShell()) return void (await shellIpc().invoke("page_state_write", { key, value }));
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  };
  const done = (writes.get(key) ?? Promise.resolve()).then(write, write);
  writes.set(key, done);
  void done.catch(() => undefined).then(() => writes.get(key) === done && writes.delete(key));
  return done;
}
