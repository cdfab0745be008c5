import { useState } from "react";
import { Outlet } from "react-router";
import { Menu } from "lucide-react";
import "../admin.css";
import { BranchSelect } from "@/components/BranchSelect";
import { LanguageSwitch } from "@/components/LanguageSwitch";
import { LazyAccountMenu } from "@/components/LazyAccountMenu";
import { Button } from "@/components/ui/button";
import { Sheet, SheetContent, SheetTitle } from "@/components/ui/sheet";
import { useT } from "@/lib/i18n";
import { useBranch, useSession } from "@/lib/session";
import { AdminNav } from "./AdminNav";

export { AdminNav } from "./AdminNav";

/** The select of the chosen branch; shown only to users with more than one branch. */
function BranchSwitch() {
  const session = useSession();
  const { branchId, setBranchId } = useBranch();
  if (session.branches.length <= 1) return null;
  return (
    <BranchSelect value={branchId} onChange={setBranchId} branches={session.branches} size="sm" className="admin-branch" />
  );
}

function UserCorner() {
  const t = useT();
  const session = useSession();
  const roles = session.roles.map((r) => (t.roles as Record<string, string>)[r] ?? r).join(", ");
  return (
    <div className="admin-user row gap">
      <span className="admin-lang">
        <LanguageSwitch />
      </span>
      <span className="admin-user-text">
        <span className="admin-user-name">{session.user.display_name}</span>
        <span className="admin-user-roles muted small">{roles}</span>
      </span>
      <LazyAccountMenu />
    </div>
  );
}

/** The frame of every back-office screen: menu, header with the branch switch, the screen. */
export function AdminLayout() {
  const t = useT();
  const [menuOpen, setMenuOpen] = useState(false);
  return (
    <div className="admin">
      <aside className="admin-side">
        <AdminNav />
      </aside>
      <div className="admin-main">
        <header className="admin-header">
          <Sheet open={menuOpen} onOpenChange={setMenuOpen}>
            <Button
              variant="ghost"
              size="icon"
              className="admin-menu-button"
              aria-label={t.common.menu}
              onClick={() => setMenuOpen(true)}
            >
              <Menu size={18} aria-hidden />
            </Button>
            <SheetContent side="left" className="admin-sheet">
              <SheetTitle className="sr-only">{t.common.menu}</SheetTitle>
              <AdminNav onNavigate={() => setMenuOpen(false)} />
            </SheetContent>
          </Sheet>
          <BranchSwitch />
          <span className="admin-header-spacer" />
          <UserCorner />
        </header>
        <main className="admin-content">
          <Outlet />
        </main>
      </div>
    </div>
  );
}

export default AdminLayout;
