/*
 * Who is at the till, at which shop (in the shell: this pairing, once the core has said which). A kept
 * purchase is completed only under its own cashier's session there, and told to anyone else: every
 * screen that completes kept purchases says who is at it.
 */
import { useEffect } from "react";
import { useQuery } from "@tanstack/react-query";
import { isDesktopShell } from "./desktop/bridge";
import { desktopStatusQuery } from "./desktop/till-queries";
import { useSession } from "./session";
import { tillCashier } from "./unanswered-sale";

/** Says who is at the till; answers them as one text (empty while not known), for what follows them. */
export function useTillCashier(): string {
  const session = useSession();
  const status = useQuery({ ...desktopStatusQuery, enabled: isDesktopShell() });
  const shop = !isDesktopShell() ? session.tenant.id : status.data ? (status.data.device?.device_id ?? session.tenant.id) : undefined;
  const user = session.user.id;
  const name = session.user.display_name;
  useEffect(() => tillCashier(shop ? { user, name, shop } : null), [user, name, shop]);
  return shop ? `${user}@${shop}` : "";
}
