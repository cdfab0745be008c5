/*
 * A menu drawn at once as its closed trigger; the menu itself (Radix, with its
 * keyboard and positioning code) is not part of the first load: it is fetched
 * when the trigger is pointed at, focused or pressed, and a press opens the
 * menu as soon as it is there.
 */
import { createContext, Suspense, useContext, type ButtonHTMLAttributes, type ReactNode } from "react";
import { Slot } from "@radix-ui/react-slot";
import type * as M from "@radix-ui/react-dropdown-menu";
import { lazyPart } from "../ScreenErrorBoundary";
import { deferred, useDeferred } from "./deferred";

type Radix = typeof import("./dropdown-menu-radix");
const code = deferred(() => import("./dropdown-menu-radix"));
const LiveRoot = lazyPart(() => code.fetch().then((m) => m.DropdownMenuRoot));

/** Wakes the menu; null once the Radix parts draw it. */
const ClosedContext = createContext<(() => void) | null>(null);

export function DropdownMenu({ children, modal }: { children?: ReactNode; modal?: boolean }) {
  const { live, openAtOnce, wake } = useDeferred(code);
  const drawnClosed = <ClosedContext.Provider value={wake}>{children}</ClosedContext.Provider>;
  if (!live) return drawnClosed;
  return (
    <Suspense fallback={drawnClosed}>
      <LiveRoot defaultOpen={openAtOnce} modal={modal}>
        {children}
      </LiveRoot>
    </Suspense>
  );
}

export function DropdownMenuTrigger({ asChild, children, ...p }: ButtonHTMLAttributes<HTMLButtonElement> & { asChild?: boolean }) {
  const wake = useContext(ClosedContext);
  const radix = code.get();
  if (wake === null && radix) {
    return (
      <radix.DropdownMenuTrigger asChild={asChild} {...p}>
        {children}
      </radix.DropdownMenuTrigger>
    );
  }
  const Comp = asChild ? Slot : "button";
  return (
    <Comp
      type={asChild ? undefined : "button"}
      aria-haspopup="menu"
      aria-expanded={false}
      data-state="closed"
      {...p}
      onPointerEnter={() => void code.fetch()}
      onFocus={() => void code.fetch()}
      onPointerDown={(e) => {
        if (e.button === 0 && !e.ctrlKey) {
          e.preventDefault();
          wake?.();
        }
      }}
      onKeyDown={(e) => {
        if ([" ", "Enter", "ArrowDown"].includes(e.key)) {
          e.preventDefault();
          wake?.();
        }
      }}
    >
      {children}
    </Comp>
  );
}

/** Drawn only while the menu is open, so never before the Radix parts are loaded. */
const live =
  <P extends object>(pick: (r: Radix) => (p: P) => ReactNode) =>
  (p: P) => {
    const wake = useContext(ClosedContext);
    const radix = code.get();
    if (wake !== null || !radix) return null;
    const C = pick(radix);
    return <C {...p} />;
  };

export const DropdownMenuContent = live<M.DropdownMenuContentProps>((r) => r.DropdownMenuContent);
export const DropdownMenuItem = live<M.DropdownMenuItemProps & { variant?: "default" | "destructive"; inset?: boolean }>((r) => r.DropdownMenuItem);
export const DropdownMenuLabel = live<M.DropdownMenuLabelProps>((r) => r.DropdownMenuLabel);
export const DropdownMenuSeparator = live<M.DropdownMenuSeparatorProps>((r) => r.DropdownMenuSeparator);
export const DropdownMenuGroup = live<M.DropdownMenuGroupProps>((r) => r.DropdownMenuGroup);
