import type { ReactNode, HTMLAttributes } from "react";
import * as D from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { cn } from "@/utils/cn";

export const Dialog = D.Root;
export const DialogTrigger = D.Trigger;
export const DialogClose = D.Close;

export function DialogContent({
  children,
  className,
  showClose = true,
  overlayClassName,
  ...props
}: D.DialogContentProps & { showClose?: boolean; overlayClassName?: string }) {
  return (
    <D.Portal>
      <D.Overlay className={cn("dialog-overlay", overlayClassName)} />
      <D.Content className={cn("dialog-content", className)} aria-describedby={undefined} {...props}>
        {children}
        {showClose && (
          <D.Close className="dialog-close" aria-label="Close">
            <X size={16} aria-hidden />
            <span className="sr-only">Close</span>
          </D.Close>
        )}
      </D.Content>
    </D.Portal>
  );
}

export const DialogHeader = ({ className, ...p }: HTMLAttributes<HTMLDivElement>) => (
  <div className={cn("dialog-header", className)} {...p} />
);
export const DialogFooter = ({ className, ...p }: HTMLAttributes<HTMLDivElement>) => (
  <div className={cn("dialog-footer", className)} {...p} />
);
export const DialogTitle = ({ className, ...p }: D.DialogTitleProps) => (
  <D.Title className={cn("dialog-title", className)} {...p} />
);
export const DialogDescription = ({ className, ...p }: D.DialogDescriptionProps) => (
  <D.Description className={cn("dialog-description", className)} {...p} />
);

export type { ReactNode };
