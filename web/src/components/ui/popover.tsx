import { useEffect, useRef, type ReactNode } from "react";
import { cn } from "@/utils/cn";

export interface PopoverProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The anchor, usually the button that opens the popover. */
  trigger: ReactNode;
  children: ReactNode;
  align?: "start" | "end";
  className?: string;
  label?: string;
}

/**
 * A panel anchored under its trigger; a press outside or Escape closes it. It stays in
 * the document right after the trigger, so Tab walks from the trigger into it without
 * the popover taking the focus on its own.
 */
export function Popover({ open, onOpenChange, trigger, children, align = "start", className, label }: PopoverProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onOpenChange);
  close.current = onOpenChange;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (box.current && e.target instanceof Node && !box.current.contains(e.target)) close.current(false);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close.current(false);
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [open]);
  return (
    <div className="popover-anchor" ref={box}>
      {trigger}
      {open && (
        <div role="dialog" aria-label={label} className={cn("popover popover-panel", `popover-${align}`, className)}>
          {children}
        </div>
      )}
    </div>
  );
}
