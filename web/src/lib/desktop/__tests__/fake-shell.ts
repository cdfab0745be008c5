import { vi } from "vitest";
import type { ShellEvent } from "../ipc";

export interface Call {
  cmd: string;
  args: unknown;
}

/** A stand-in for the shell's script interface with a table of answers per command. */
export function installFakeShell(
  answers: Record<string, (args: unknown) => unknown> = {},
  location: Partial<Location> = { protocol: "zaviv:", hostname: "localhost", origin: "zaviv://localhost" },
) {
  const calls: Call[] = [];
  const handlers = new Map<string, ((e: ShellEvent) => void)[]>();
  const unlistened: string[] = [];
  const ipc = {
    invoke: vi.fn(async (cmd: string, args: object) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const answer = answers[cmd];
      if (!answer) throw `unknown command ${cmd}`;
      return answer(args);
    }),
    listen: vi.fn(async (event: string, handler: (e: ShellEvent) => void) => {
      handlers.set(event, [...(handlers.get(event) ?? []), handler]);
      return async () => {
        unlistened.push(event);
        handlers.set(event, (handlers.get(event) ?? []).filter((h) => h !== handler));
      };
    }),
  };
  vi.stubGlobal("window", { __ZAVIV_IPC__: ipc, location });
  let id = 0;
  return {
    ipc,
    calls,
    unlistened,
    emit(event: string, payload: unknown) {
      for (const h of handlers.get(event) ?? []) h({ event, id: ++id, payload });
    },
    listeners(event: string) {
      return (handlers.get(event) ?? []).length;
    },
  };
}
