import * as D from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useT } from "@/lib/i18n";
import { cn } from "@/utils/cn";

/* The Radix dialog behind ./dialog.tsx, loaded when a dialog first opens. */
export const DialogRoot = D.Root;

export function DialogContent({
  children,
  className,
  showClose = true,
  overlayClassName,
  ...props
}: D.DialogContentProps & { showClose?: boolean; overlayClassName?: string }) {
  const t = useT();
  return (
    <D.Portal>
      <D.Overlay className={cn("dialog-overlay", overlayClassName)} />
      <D.Content className={cn("dialog-content", className)} aria-describedby={undefined} {...props}>
        {children}
        {showClose && (
          <D.Close className="dialog-close" aria-label={t.common.close}>
            <X size={16} aria-hidden />
            <span className="sr-only">{t.common.close}</span>
          </D.Close>
        )}
      </D.Content>
    </D.Portal>
  );
}

export const DialogTitle = ({ className, ...p }: D.DialogTitleProps) => (
  <D.Title className={cn("dialog-title", className)} {...p} />
);
export const DialogDescription = ({ className, ...p }: D.DialogDescriptionProps) => (
  <D.Description className={cn("dialog-description", className)} {...p} />
);

