/** The script interface that the desktop shell injects at document start. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellIpc {
  invoke(cmd: string, args: object): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<() => Promise<void>>;
}

declare global {
  interface Window {
    __ZAVIV_IPC__?: ShellIpc;
  }
}

export function shellIpc(): ShellIpc {
  const ipc = typeof window !== "undefined" ? window.__ZAVIV_IPC__ : undefined;
  if (!ipc) throw "Zaviv ilovasi topilmadi";
  return ipc;
}

/** True when a window exists and the shell's bridge object is present on it. */
export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && window.__ZAVIV_IPC__ != null;
}

/** True inside the shell when the page came from the shell's own origin. */
export function isShellOrigin(): boolean {
  if (!isDesktopShell()) return false;
  const loc = window.location;
  return loc.protocol === "zaviv:";
}
