/*
 * What the page keeps across a reload, a crash of the window and a restart of the till: the open
 * attempts of its requests, a recorded sale's receipt owed to the screen, a sale's registration
 * owed to the fiscal module. In the desktop window the core keeps it in a private file and answers
 * a write once it is on disk, so a value written before a step outlives a kill -9 during that step;
 * the web process's own storage is written later and dies with it. In a plain browser it is the
 * page's local storage, as before.
 *
 * A store that fails is said, never taken for "nothing kept": a key whose read failed takes no
 * write until a read of it succeeds (so a later write cannot replace a kept purchase it never
 * saw), and every failed or refused write and failed read is told to the till (`pageStateTrouble`)
 * before the step it was to protect goes on.
 */
import { DesktopError } from "./errors";
import { shellIpc, isDesktopShell } from "./ipc";

/** The core's bound on one value, in UTF-8 bytes: a value over it is refused here, never sent whole. */
export const MAX_VALUE_BYTES = 1024 * 1024;

/** Writes to one key in the order they were asked for: the last one asked is the one kept. */
const writes = new Map<string, Promise<unknown>>();
/** Keys whose last read failed: what is kept under them is not known, so nothing replaces it. */
const unread = new Set<string>();
/** Keys whose last read or write failed. */
const troubled = new Set<string>();
const listeners = new Set<() => void>();

function troubleAt(key: string, on: boolean): void {
  const had = troubled.size > 0;
  if (on) troubled.add(key);
  else troubled.delete(key);
  if (had !== troubled.size > 0) for (const listener of listeners) listener();
}

/** True while a read or a write of the page's kept state failed: what the till keeps may not outlive a crash. */
export const pageStateTrouble = (): boolean => troubled.size > 0;

/** Told when `pageStateTrouble` changes. */
export function subscribePageStateTrouble(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** UTF-8 bytes of `text`, counted only as far as the bound needs. */
function overBound(text: string): boolean {
  if (text.length > MAX_VALUE_BYTES) return true;
  if (text.length * 3 <= MAX_VALUE_BYTES) return false;
  return new TextEncoder().encode(text).length > MAX_VALUE_BYTES;
}

/**
 * The wait before the next read of a key whose read failed `failures` times in a row: soon at first,
 * then less often, never given up in the page's life (what is kept under it may be a purchase to complete).
 */
export const rereadDelay = (failures: number): number => Math.min(30_000, 500 * 2 ** Math.max(0, Math.min(failures, 16) - 1));

/**
 * The text kept under `key`, or null. A store that cannot be read answers null too, but the key
 * then takes no write until a read of it succeeds, and the till is told.
 */
export const readPageState = (key: string): Promise<string | null> => readPageStateOrFail(key).catch(() => null);

/**
 * The text kept under `key`, or null when none is; rejects when the store could not be read: the key
 * then takes no write until a read of it succeeds, and the till is told. A reader that must not take
 * "not read" for "nothing kept" reads again later (`rereadDelay`).
 */
export async function readPageStateOrFail(key: string): Promise<string | null> {
  await writes.get(key)?.catch(() => undefined);
  let value: unknown;
  try {
    value = isDesktopShell() ? await shellIpc().invoke("page_state_read", { key }) : localStorage.getItem(key);
  } catch (e) {
    unread.add(key);
    troubleAt(key, true);
    throw e;
  }
  unread.delete(key);
  if (!isDesktopShell() || typeof value === "string") return typeof value === "string" ? value : null;
  try {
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
    try {
      if (unread.has(key)) throw new DesktopError("page_state_unread", "page state not read: nothing is written over it");
      if (value !== null && overBound(value)) throw new DesktopError("invalid_args", `page state value over ${MAX_VALUE_BYTES} bytes`);
      if (isDesktopShell()) await shellIpc().invoke("page_state_write", { key, value });
      else if (value === null) localStorage.removeItem(key);
      else localStorage.setItem(key, value);
    } catch (e) {
      troubleAt(key, true);
      throw e;
    }
    troubleAt(key, false);
  };
  const done = (writes.get(key) ?? Promise.resolve()).then(write, write);
  writes.set(key, done);
  void done.catch(() => undefined).then(() => writes.get(key) === done && writes.delete(key));
  return done;
}
