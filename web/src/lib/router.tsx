/*
 * The page's routing: react-router in its declarative mode (a browser router
 * over a route table). The screens fetch their own data, so the data router's
 * loaders and actions would only weigh on every first load. Screens import
 * routing from here, the one place that knows the library.
 */
import { Component, createContext, useContext, useMemo, type ReactNode } from "react";
import { BrowserRouter, matchRoutes as libraryMatch, Outlet, useLocation, useRoutes, type RouteObject as LibraryRoute } from "react-router";

export { Link, Navigate, NavLink, Outlet, useLocation, useNavigate, useParams, useSearchParams } from "react-router";
export type { LinkProps, Location, NavigateOptions } from "react-router";

export interface RouteObject {
  path?: string;
  index?: boolean;
  element?: ReactNode;
  /** Shown instead of the route when anything in it throws while drawing. */
  errorElement?: ReactNode;
  children?: RouteObject[];
}

const ErrorContext = createContext<unknown>(undefined);

/** The chain of routes (outer first) that matches the path, or null. */
export function matchRoutes(routes: readonly RouteObject[], pathname: string) {
  return libraryMatch(routes as LibraryRoute[], pathname);
}

class Boundary extends Component<{ fallback: ReactNode; pathname: string; children: ReactNode }, { error: unknown; at: string | null }> {
  state = { error: undefined as unknown, at: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch() {
    this.setState({ at: this.props.pathname });
  }

  render() {
    // A failure belongs to the address it happened at: moving elsewhere draws the route afresh.
    if (this.state.error !== undefined && (this.state.at === null || this.state.at === this.props.pathname)) {
      return <ErrorContext.Provider value={this.state.error}>{this.props.fallback}</ErrorContext.Provider>;
    }
    return this.props.children;
  }

  componentDidUpdate() {
    if (this.state.error !== undefined && this.state.at !== null && this.state.at !== this.props.pathname) {
      this.setState({ error: undefined, at: null });
    }
  }
}

// The declarative router leaves error elements to the page: each is a boundary around its route.
function RouteBoundary({ fallback, children }: { fallback: ReactNode; children: ReactNode }) {
  const { pathname } = useLocation();
  return (
    <Boundary fallback={fallback} pathname={pathname}>
      {children}
    </Boundary>
  );
}

function toLibrary(routes: readonly RouteObject[]): LibraryRoute[] {
  return routes.map((r) => {
    const element = r.errorElement ? <RouteBoundary fallback={r.errorElement}>{r.element ?? <Outlet />}</RouteBoundary> : r.element;
    return r.index ? { index: true, element } : { path: r.path, element, children: r.children && toLibrary(r.children) };
  });
}

function Table({ routes }: { routes: readonly RouteObject[] }) {
  const table = useMemo(() => toLibrary(routes), [routes]);
  return useRoutes(table);
}

/** Draws the routes that match the browser's address and follows the history. */
export function Router({ routes }: { routes: readonly RouteObject[] }) {
  return (
    <BrowserRouter>
      <Table routes={routes} />
    </BrowserRouter>
  );
}

/** What the failing route threw (inside its error element). */
export function useRouteError(): unknown {
  return useContext(ErrorContext);
}
