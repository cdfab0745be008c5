// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it } from "vitest";
import { useHost } from "@/components/__tests__/dom";
import { Link, matchRoutes, Navigate, Outlet, Router, useParams, useRouteError, useSearchParams, type RouteObject } from "../router";

const el = (name: string) => <i>{name}</i>;
const table: RouteObject[] = [
  { path: "/", element: el("root") },
  { path: "/floor/:orderId", element: el("tab") },
  { path: "/floor", element: el("floor") },
  {
    path: "/admin",
    element: el("frame"),
    children: [
      { index: true, element: el("dashboard") },
      { path: "sales/:orderId", element: el("sale") },
      { path: "sales", element: el("sales") },
    ],
  },
  { path: "*", element: el("none") },
];

const names = (path: string) => matchRoutes(table, path)?.map((m) => (m.route.element as { props: { children: string } }).props.children);

describe("route matching", () => {
  it.each([
    ["/", ["root"]],
    ["/floor", ["floor"]],
    ["/floor/o-1", ["tab"]],
    ["/admin", ["frame", "dashboard"]],
    ["/admin/", ["frame", "dashboard"]],
    ["/admin/sales", ["frame", "sales"]],
    ["/admin/sales/o-9", ["frame", "sale"]],
    ["/admin/nope", ["none"]],
    ["/floor/o-1/more", ["none"]],
  ])("%s", (path, expected) => {
    expect(names(path)).toEqual(expected);
  });

  it("decodes parameters, and keeps one that does not decode as it came", () => {
    expect(matchRoutes(table, "/admin/sales/a%20b")?.at(-1)?.params).toEqual({ orderId: "a b" });
    expect(matchRoutes(table, "/admin/sales/%E0%A4%A")?.at(-1)?.params).toEqual({ orderId: "%E0%A4%A" });
  });
});

const dom = useHost();

function Sale() {
  const { orderId } = useParams();
  const [params, setParams] = useSearchParams();
  return (
    <p>
      sale {orderId} {params.get("tab") ?? "-"}
      <button onClick={() => setParams({ tab: "returns" })}>tab</button>
    </p>
  );
}
function Broken(): never {
  throw new Error("broken screen");
}
function Failed() {
  return <p>failed: {String((useRouteError() as Error).message)}</p>;
}
const app: RouteObject[] = [
  { path: "/", element: <Navigate replace to="/admin" /> },
  {
    path: "/admin",
    element: (
      <main>
        <Link to="/admin/sales/o%2F1">open</Link>
        <Link to="/admin/broken">break</Link>
        <Outlet />
      </main>
    ),
    errorElement: <Failed />,
    children: [
      { index: true, element: <p>dashboard</p> },
      { path: "sales/:orderId", element: <Sale />, errorElement: <Failed /> },
      { path: "broken", element: <Broken />, errorElement: <Failed /> },
    ],
  },
];

const click = (text: string, init: MouseEventInit = {}) =>
  act(() => {
    [...dom.host.querySelectorAll<HTMLElement>("a, button")]
      .find((e) => e.textContent === text)!
      .dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init }));
  });

describe("the router", () => {
  it("redirects, follows links and the history, and keeps a failing screen to its own address", async () => {
    window.history.replaceState(null, "", "/");
    dom.render(<Router routes={app} />);
    await act(async () => undefined);
    expect(window.location.pathname).toBe("/admin");
    expect(dom.host.textContent).toContain("dashboard");
    const length = window.history.length;

    click("open");
    expect(window.location.pathname).toBe("/admin/sales/o%2F1");
    expect(dom.host.textContent).toContain("sale o/1 -");
    expect(window.history.length).toBe(length + 1);
    click("tab");
    expect(window.location.search).toBe("?tab=returns");
    expect(dom.host.textContent).toContain("sale o/1 returns");

    // A click with a modifier key is the browser's (a new tab): the page stays.
    click("break", { ctrlKey: true });
    expect(window.location.pathname).toBe("/admin/sales/o%2F1");

    const quiet = console.error;
    console.error = () => undefined;
    try {
      click("break");
      expect(dom.host.textContent).toContain("failed: broken screen");
      expect(dom.host.textContent).toContain("open");
    } finally {
      console.error = quiet;
    }
    await act(async () => {
      window.history.back();
      await new Promise((r) => window.addEventListener("popstate", r, { once: true }));
    });
    expect(dom.host.textContent).toContain("sale o/1 returns");
    expect(dom.host.textContent).not.toContain("failed");
  });
});
