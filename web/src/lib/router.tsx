/*
 * The page's router: the browser history, a table of nested routes and the few
 * pieces the screens use (links, redirects, the address and its parameters).
 * The screens need nothing more, and a general router library would be the
 * largest script of the first load.
 */
import {
  Component,
  createContext,
  startTransition,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type AnchorHTMLAttributes,
  type MouseEvent,
  type ReactNode,
} from "react";

export interface RouteObject {
  path?: string;
  index?: boolean;
  element?: ReactNode;
  /** Shown instead of the route when anything in it throws while drawing. */
  errorElement?: ReactNode;
  children?: RouteObject[];
}

export interface Location {
  pathname: string;
  search: string;
  hash: string;
  state: unknown;
}

export interface NavigateOptions {
  replace?: boolean;
  state?: unknown;
}

type Navigate = (to: string, options?: NavigateOptions) => void;

interface RouterState {
  location: Location;
  navigate: Navigate;
}

const RouterContext = createContext<RouterState | null>(null);
const OutletContext = createContext<ReactNode>(null);
const ParamsContext = createContext<Record<string, string>>({});
const ErrorContext = createContext<unknown>(undefined);

function currentLocation(): Location {
  const { pathname, search, hash } = window.location;
  return { pathname, search, hash, state: window.history.state?.usr ?? null };
}

function useRouter(): RouterState {
  const r = useContext(RouterContext);
  if (!r) throw new Error("router hooks used outside the router");
  return r;
}

interface Match {
  route: RouteObject;
  params: Record<string, string>;
}

const segments = (path: string) => path.split("/").filter((s) => s !== "");

/** The chain of routes (outer first) that matches the path, or null. */
export function matchRoutes(routes: readonly RouteObject[], pathname: string): Match[] | null {
  return matchIn(routes, segments(pathname), {});
}

function matchIn(routes: readonly RouteObject[], rest: string[], params: Record<string, string>): Match[] | null {
  for (const route of routes) {
    if (route.index) {
      if (rest.length === 0) return [{ route, params }];
      continue;
    }
    const own = segments(route.path ?? "");
    if (own.length === 1 && own[0] === "*") return [{ route, params: { ...params, "*": rest.join("/") } }];
    if (own.length > rest.length) continue;
    const next = { ...params };
    let ok = true;
    for (let i = 0; i < own.length && ok; i++) {
      if (own[i].startsWith(":")) {
        try {
          next[own[i].slice(1)] = decodeURIComponent(rest[i]);
        } catch {
          next[own[i].slice(1)] = rest[i];
        }
      } else ok = own[i] === rest[i];
    }
    if (!ok) continue;
    const left = rest.slice(own.length);
    if (route.children) {
      const inner = matchIn(route.children, left, next);
      if (inner) return [{ route, params: next }, ...inner];
    }
    if (left.length === 0) return [{ route, params: next }];
  }
  return null;
}

class RouteBoundary extends Component<{ fallback: ReactNode; pathname: string; children: ReactNode }, { error: unknown; at: string | null }> {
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

function renderMatches(matches: Match[], pathname: string): ReactNode {
  let outlet: ReactNode = null;
  for (let i = matches.length - 1; i >= 0; i--) {
    const { route, params } = matches[i];
    let node = (
      <ParamsContext.Provider value={params}>
        <OutletContext.Provider value={outlet}>{route.element ?? <Outlet />}</OutletContext.Provider>
      </ParamsContext.Provider>
    );
    if (route.errorElement) {
      node = (
        <RouteBoundary fallback={route.errorElement} pathname={pathname}>
          {node}
        </RouteBoundary>
      );
    }
    outlet = node;
  }
  return outlet;
}

/** Draws the routes that match the browser's address and follows the history. */
export function Router({ routes }: { routes: readonly RouteObject[] }) {
  const [location, setLocation] = useState(currentLocation);
  useEffect(() => {
    const onPop = () => startTransition(() => setLocation(currentLocation()));
    window.addEventListener("popstate", onPop);
    return () => window.removeEventListener("popstate", onPop);
  }, []);
  const navigate = useCallback<Navigate>((to, options = {}) => {
    const url = new URL(to, window.location.href);
    const state = { usr: options.state ?? null };
    if (options.replace) window.history.replaceState(state, "", url.pathname + url.search + url.hash);
    else window.history.pushState(state, "", url.pathname + url.search + url.hash);
    startTransition(() => setLocation(currentLocation()));
  }, []);
  const value = useMemo(() => ({ location, navigate }), [location, navigate]);
  const matches = matchRoutes(routes, location.pathname);
  return <RouterContext.Provider value={value}>{matches ? renderMatches(matches, location.pathname) : null}</RouterContext.Provider>;
}

/** Where the nested route's screen goes. */
export function Outlet() {
  return <>{useContext(OutletContext)}</>;
}

export function useLocation(): Location {
  return useRouter().location;
}

export function useNavigate(): Navigate {
  return useRouter().navigate;
}

export function useParams(): Record<string, string | undefined> {
  return useContext(ParamsContext);
}

/** What the failing route threw (inside its error element). */
export function useRouteError(): unknown {
  return useContext(ErrorContext);
}

export function useSearchParams(): [URLSearchParams, (next: Record<string, string> | URLSearchParams, options?: NavigateOptions) => void] {
  const { location, navigate } = useRouter();
  const params = useMemo(() => new URLSearchParams(location.search), [location.search]);
  const set = useCallback(
    (next: Record<string, string> | URLSearchParams, options?: NavigateOptions) => {
      const text = new URLSearchParams(next).toString();
      navigate(location.pathname + (text ? "?" + text : ""), options);
    },
    [location.pathname, navigate],
  );
  return [params, set];
}

/** Goes to `to` once drawn. */
export function Navigate({ to, replace, state }: { to: string } & NavigateOptions) {
  const navigate = useNavigate();
  useEffect(() => {
    navigate(to, { replace, state });
  }, [navigate, to, replace, state]);
  return null;
}

export type LinkProps = Omit<AnchorHTMLAttributes<HTMLAnchorElement>, "href"> & { to: string; replace?: boolean };

/** An ordinary link that moves within the page; a modified click (new tab, window) is left to the browser. */
export function Link({ to, replace, onClick, target, ...rest }: LinkProps) {
  const navigate = useNavigate();
  const handle = (e: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(e);
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey || e.ctrlKey || e.shiftKey) return;
    if (target && target !== "_self") return;
    e.preventDefault();
    navigate(to, { replace });
  };
  return <a href={to} target={target} onClick={handle} {...rest} />;
}

/** A link that knows whether its address is the current one (`end`: only exactly). */
export function NavLink({ to, end, className, ...rest }: LinkProps & { end?: boolean }) {
  const { pathname } = useLocation();
  const here = pathname.replace(/\/+$/, "") || "/";
  const target = to.replace(/\/+$/, "") || "/";
  const active = here === target || (!end && here.startsWith(target === "/" ? "/" : target + "/"));
  return <Link to={to} className={[className, active ? "active" : ""].filter(Boolean).join(" ") || undefined} {...rest} />;
}
