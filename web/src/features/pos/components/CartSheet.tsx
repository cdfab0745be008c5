import type { ReactNode } from "react";
import { Sheet, SheetContent, SheetTitle } from "@/components/ui/sheet";
import { useT } from "@/lib/i18n";

/** The cart panel from the bottom edge on narrow screens; its module loads on first opening. */
export default function CartSheet({ open, onOpenChange, children }: { open: boolean; onOpenChange: (o: boolean) => void; children: ReactNode }) {
  const t = useT();
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="bottom" className="pos-cart-sheet">
        <SheetTitle className="sr-only">{t.pos.cart}</SheetTitle>
        {children}
      </SheetContent>
    </Sheet>
  );
}
