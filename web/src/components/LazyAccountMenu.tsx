import { Suspense } from "react";
import { lazyPart } from "./ScreenErrorBoundary";

const AccountMenu = lazyPart(() => import("./AccountMenu").then((m) => m.default));

/** The account menu is its own module, loaded with the first screen that shows it. */
export function LazyAccountMenu() {
  return (
    <Suspense fallback={<span className="account-button" aria-hidden />}>
      <AccountMenu />
    </Suspense>
  );
}
