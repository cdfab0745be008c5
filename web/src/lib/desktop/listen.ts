import { shellIpc, type ShellEvent } from "./ipc";

/** Follows one event of the core; resolves with the function that stops it. */
export function listen<T>(event: string, handler: (event: ShellEvent<T>) => void): Promise<() => Promise<void>> {
  return shellIpc().listen(event, handler as (event: ShellEvent) => void);
}
