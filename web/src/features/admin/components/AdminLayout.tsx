import { Suspense, useState } from "react";
import { Outlet } from "@/lib/router";
import { Menu } from "lucide-react";
import "../admin.css";
import { BranchSelect } from "@/components/BranchSelect";
import { LanguageSwitch } from "@/components/LanguageSwitch";
import { LazyAccountMenu } from "@/components/LazyAccountMenu";
import { lazyPart } from "@/components/ScreenErrorBoundary";
import { Button } from "@/components/ui/button";
import { useT } from "@/lib/i18n";
import { useBranch, useSession } from "@/lib/session";
import { AdminNav } from "./AdminNav";

export { AdminNav } from "./AdminNav";

const MenuSheet = lazyPart(() => import("./MenuSheet").then((m) => m.default));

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
  // The sheet's code is loaded with its first opening and kept, so it can close with its animation.
  const [menuUsed, setMenuUsed] = useState(false);
  return (
    <div className="admin">
      <aside className="admin-side">
        <AdminNav />
      </aside>
      <div className="admin-main">
        <header className="admin-header">
          <Button
            variant="ghost"
            size="icon"
            className="admin-menu-button"
            aria-label={t.common.menu}
            onClick={() => {
              setMenuUsed(true);
              setMenuOpen(true);
            }}
          >
            <Menu size={18} aria-hidden />
          </Button>
          {menuUsed && (
            <Suspense fallback={null}>
              <MenuSheet open={menuOpen} onOpenChange={setMenuOpen} />
            </Suspense>
          )}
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
