import { lazy, Suspense } from "react";

const AccountMenu = lazy(() => import("./AccountMenu"));

/** The account menu is its own module, loaded with the first screen that shows it. */
export function LazyAccountMenu() {
  return (
    <Suspense fallback={<span className="account-button" aria-hidden />}>
      <AccountMenu />
    </Suspense>
  );
}
