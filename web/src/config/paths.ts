/** Route paths of the page, with link builders where a path takes values. */
export const paths = {
  root: "/",
  login: "/login",
  loginWithNext: (next: string) => "/login?next=" + encodeURIComponent(next),
  pos: "/pos",
  desktopConnect: "/desktop/connect",
  courier: "/courier",
  floor: "/floor",
  tab: (orderId: string) => `/floor/${encodeURIComponent(orderId)}`,
  kitchen: "/kitchen",
  display: "/display",
  admin: "/admin",
} as const;
