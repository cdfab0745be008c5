// A document to render one component into, for the shared pieces' tests (jsdom).
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

/** A fresh host element per test; `render` draws into it, `q` finds inside it. */
export function useHost() {
  const ctx = {
    host: null as unknown as HTMLDivElement,
    render(node: ReactNode) {
      act(() => root.render(node));
    },
    q<T extends Element = HTMLElement>(selector: string): T | null {
      return ctx.host.querySelector<T>(selector);
    },
  };
  let root: Root;
  beforeEach(() => {
    ctx.host = document.createElement("div");
    document.body.append(ctx.host);
    root = createRoot(ctx.host);
  });
  afterEach(() => {
    act(() => root.unmount());
    ctx.host.remove();
  });
  return ctx;
}
