import { Sheet, SheetContent, SheetTitle } from "@/components/ui/sheet";
import { useT } from "@/lib/i18n";
import { AdminNav } from "./AdminNav";

/** The menu as a sheet from the left on narrow screens; loaded when first opened. */
export default function MenuSheet({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const t = useT();
  return (
    <Sheet open={open} onOpenChange={onOpenChange}>
      <SheetContent side="left" className="admin-sheet">
        <SheetTitle className="sr-only">{t.common.menu}</SheetTitle>
        <AdminNav onNavigate={() => onOpenChange(false)} />
      </SheetContent>
    </Sheet>
  );
}
