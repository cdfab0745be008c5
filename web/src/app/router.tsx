import { Suspense, useEffect, type ComponentType, type ReactNode } from "react";
import { Outlet, useRouteError, type RouteObject } from "@/lib/router";
import { FailedNotice, lazyPart, ScreenErrorBoundary, ScreenLoadError } from "@/components/ScreenErrorBoundary";
import { AdminIndex, LoadingText, NotFound, RequireAuth, RequirePermission, RootRedirect } from "./guards";

/** Each screen's code is loaded on first use; a failed download says so and offers a retry. */
function screen(load: () => Promise<{ default: ComponentType }>) {
  const C = lazyPart(() => load().then((m) => m.default));
  return (
    <ScreenErrorBoundary>
      <Suspense fallback={<LoadingText />}>
        <C />
      </Suspense>
    </ScreenErrorBoundary>
  );
}

function named<K extends string>(load: () => Promise<Record<K, ComponentType>>, name: K) {
  return () => load().then((m) => ({ default: m[name] }));
}

const authed = (node: ReactNode) => <RequireAuth>{node}</RequireAuth>;
const perm = (permission: string, node: ReactNode, module?: string) => (
  <RequirePermission permission={permission} module={module}>
    {node}
  </RequirePermission>
);

/** What a route shows instead of the router's developer page when anything in it throws. */
function RouteError() {
  const error = useRouteError();
  useEffect(() => {
    console.error(error);
  }, [error]);
  return <FailedNotice loadFailed={error instanceof ScreenLoadError} />;
}

function withErrorElements(routes: RouteObject[]): RouteObject[] {
  return routes.map((r) => ({
    ...r,
    errorElement: <RouteError />,
    children: r.children ? withErrorElements(r.children) : undefined,
  })) as RouteObject[];
}

export function createRoutes(): RouteObject[] {
  return withErrorElements([
    { path: "/", element: <RootRedirect /> },
    // Loaded like every other screen: the sign-in form, its pairing and its language choice are
    // no part of what the till or the back office draw first.
    { path: "/login", element: screen(named(() => import("@/features/auth/components/LoginPage"), "LoginPage")) },
    { path: "/pos", element: authed(screen(() => import("./TillRoute"))) },
    {
      path: "/desktop/connect",
      element: authed(screen(() => import("@/features/desktop-connect/components/DesktopConnect"))),
    },
    { path: "/courier", element: authed(screen(() => import("@/features/courier/components/CourierApp"))) },
    { path: "/floor", element: authed(screen(() => import("@/features/floor/components/FloorPage"))) },
    { path: "/floor/:orderId", element: authed(screen(() => import("@/features/floor/components/TabPage"))) },
    { path: "/kitchen", element: authed(screen(() => import("@/features/kitchen/components/KitchenPage"))) },
    { path: "/display", element: authed(screen(() => import("@/features/kitchen/components/DisplayPage"))) },
    {
      path: "/admin",
      element: authed(screen(() => import("@/features/admin/components/AdminLayout"))),
      children: [
        { index: true, element: <AdminIndex>{screen(() => import("@/features/dashboard/components/Dashboard"))}</AdminIndex> },
        { path: "orders", element: perm("orders.manage", screen(() => import("@/features/orders/components/Orders"))) },
        { path: "sales", element: perm("orders.read", screen(named(() => import("@/features/sales/components/Sales"), "SalesList"))) },
        {
          path: "sales/:orderId",
          element: perm("orders.read", screen(named(() => import("@/features/sales/components/Sales"), "SaleDetail"))),
        },
        {
          path: "products",
          element: perm("catalog.read", screen(named(() => import("@/features/products/components/Products"), "ProductsList"))),
        },
        {
          path: "products/:productId",
          element: perm("catalog.read", screen(named(() => import("@/features/products/components/Products"), "ProductEdit"))),
        },
        { path: "inventory", element: perm("inventory.read", screen(() => import("@/features/inventory/components/Inventory"))) },
        { path: "shifts", element: perm("orders.read", screen(() => import("@/features/shifts/components/Shifts"))) },
        { path: "staff", element: perm("members.read", screen(() => import("@/features/staff/components/Staff"))) },
        { path: "settings", element: perm("catalog.write", screen(() => import("@/features/settings/components/Settings"))) },
        {
          path: "customers",
          element: perm(
            "customers.read",
            screen(named(() => import("@/features/customers/components/Customers"), "CustomersList")),
            "customers",
          ),
        },
        {
          path: "customers/:customerId",
          element: perm(
            "customers.read",
            screen(named(() => import("@/features/customers/components/Customers"), "CustomerDetail")),
            "customers",
          ),
        },
      ],
    },
    { path: "*", element: <NotFound /> },
  ]);
}

export { Outlet };
