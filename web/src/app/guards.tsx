import { lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";
import { Link, Navigate, useLocation } from "@/lib/router";
import { useQuery } from "@tanstack/react-query";
import { lazyPart } from "@/components/ScreenErrorBoundary";
import { useT } from "@/lib/i18n";
import { adminIndexRedirect, homePathFor, sessionQuery, SessionProvider, useSession } from "@/lib/session";
import { paths } from "@/config/paths";
import { visibleNav } from "@/features/admin/nav";

export function CenteredText({ children }: { children: ReactNode }) {
  return <div className="centered-text">{children}</div>;
}

export function LoadingText() {
  const t = useT();
  return <CenteredText>{t.common.loading}</CenteredText>;
}

/** Every screen but the root, the sign-in page and the not-found page sits below this. */
export function RequireAuth({ children }: { children: ReactNode }) {
  const t = useT();
  const location = useLocation();
  const q = useQuery(sessionQuery);
  if (q.isPending) return <CenteredText>{t.common.loading}</CenteredText>;
  if (q.isError) return <CenteredText>{t.session.serverDown}</CenteredText>;
  const session = q.data;
  if (!session) return <Navigate replace to={paths.loginWithNext(location.pathname + location.search)} />;
  return (
    <SessionProvider session={session}>
      {session.must_change_password ? <ForcedPasswordChange /> : children}
      {/* The till's own screen tells of its kept purchases itself. */}
      {!session.must_change_password && location.pathname !== "/pos" && (
        <Suspense fallback={null}>
          <KeptElsewhere />
        </Suspense>
      )}
    </SessionProvider>
  );
}

// Fetched beside the screen: a kept purchase is told wherever the cashier is, with no weight on the first load;
// a failed download leaves the screen as it is (the till tells of it).
const KeptElsewhere = lazy(
  (): Promise<{ default: ComponentType }> => import("@/features/pos/components/KeptElsewhere").catch(() => ({ default: () => null })),
);

const ChangePasswordDialog = lazyPart(() => import("@/components/ChangePasswordDialog").then((m) => m.ChangePasswordDialog));

/** After a temporary password nothing else is shown until a new one is set. */
function ForcedPasswordChange() {
  const [, setTick] = useState(0);
  return (
    <Suspense fallback={<LoadingText />}>
      <ChangePasswordDialog forced onClose={() => setTick((n) => n + 1)} />
    </Suspense>
  );
}

export function RootRedirect() {
  const q = useQuery(sessionQuery);
  if (q.isPending) return <LoadingText />;
  if (q.data) return <Navigate replace to={homePathFor(q.data)} />;
  return <Navigate replace to={paths.login} />;
}

export function NoAccess() {
  const t = useT();
  return (
    <div className="centered-text stack">
      <h2>{t.common.noAccess}</h2>
      <p className="muted">{t.common.noAccessHint}</p>
      <Link to="/">{t.common.toHome}</Link>
    </div>
  );
}

export function NotFound() {
  const t = useT();
  return (
    <div className="centered-text stack">
      <h2>{t.common.notFound}</h2>
      <Link to="/">{t.common.toHome}</Link>
    </div>
  );
}

/** Shows the screen only when the session has the permission (and module). */
export function RequirePermission({ permission, module, children }: { permission: string; module?: string; children: ReactNode }) {
  const session = useSession();
  const ok = session.permissions.includes(permission) && (module === undefined || session.modules.includes(module));
  return ok ? <>{children}</> : <NoAccess />;
}

export function AdminIndex({ children }: { children: ReactNode }) {
  const session = useSession();
  const to = adminIndexRedirect(session, visibleNav(session)[0]?.entries[0]?.path ?? null);
  return to ? <Navigate replace to={to} /> : <>{children}</>;
}
