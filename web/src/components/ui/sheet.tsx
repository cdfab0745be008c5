import * as D from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useT } from "@/lib/i18n";
import { cn } from "@/utils/cn";

export const Sheet = D.Root;
export const SheetTrigger = D.Trigger;
export const SheetClose = D.Close;
export const SheetTitle = D.Title;

export function SheetContent({
  side,
  className,
  children,
  ...props
}: D.DialogContentProps & { side: "left" | "bottom" }) {
  const t = useT();
  return (
    <D.Portal>
      <D.Overlay className="dialog-overlay" />
      <D.Content className={cn("sheet-content", `sheet-${side}`, className)} aria-describedby={undefined} {...props}>
        {children}
        <D.Close className="dialog-close" aria-label={t.common.close}>
          <X size={16} aria-hidden />
        </D.Close>
      </D.Content>
    </D.Portal>
  );
}
