/*
 * A dialog draws nothing while it has never been open; its code (Radix, with the
 * focus trap and scroll lock) is loaded when it first opens.
 */
import { Suspense, useLayoutEffect, useState, type HTMLAttributes, type ReactNode } from "react";
import type * as D from "@radix-ui/react-dialog";
import { cn } from "@/utils/cn";
import { lazyPart } from "../ScreenErrorBoundary";
import { deferred } from "./deferred";
import { userMoves } from "@/lib/user-moves";

type Radix = typeof import("./dialog-radix");
const code = deferred(() => import("./dialog-radix"));
const LiveRoot = lazyPart(() => code.fetch().then((m) => m.DialogRoot));

/** Fetches the dialog code ahead of a screen's first dialog that must open without the server (the till's payment). */
export const preloadDialog = (): Promise<unknown> => code.fetch();

export function Dialog(props: D.DialogProps) {
  const [used, setUsed] = useState(false);
  if (!used && (props.open || props.defaultOpen)) setUsed(true);
  // A dialog closed is the user moving on: the same request sent after it is asked about.
  useLayoutEffect(() => (props.open ? () => void userMoves.moves++ : undefined), [props.open]);
  if (!used && !props.open && !props.defaultOpen) return null;
  return (
    <Suspense fallback={null}>
      <LiveRoot {...props} />
    </Suspense>
  );
}

/** Drawn only inside an open dialog, so never before the Radix parts are loaded. */
const live =
  <P extends object>(pick: (r: Radix) => (p: P) => ReactNode) =>
  (p: P) => {
    const radix = code.get();
    if (!radix) return null;
    const C = pick(radix);
    return <C {...p} />;
  };

export const DialogContent = live<D.DialogContentProps & { showClose?: boolean; overlayClassName?: string }>((r) => r.DialogContent);
export const DialogTitle = live<D.DialogTitleProps>((r) => r.DialogTitle);
export const DialogDescription = live<D.DialogDescriptionProps>((r) => r.DialogDescription);

export const DialogHeader = ({ className, ...p }: HTMLAttributes<HTMLDivElement>) => (
  <div className={cn("dialog-header", className)} {...p} />
);
export const DialogFooter = ({ className, ...p }: HTMLAttributes<HTMLDivElement>) => (
  <div className={cn("dialog-footer", className)} {...p} />
);

export type { ReactNode };
