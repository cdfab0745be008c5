import { shellIpc } from "./ipc";

/** Calls one named command of the core; loaded on first use. */
export function invoke(cmd: string, args: object): Promise<unknown> {
  return shellIpc().invoke(cmd, args);
}
