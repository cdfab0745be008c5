/*
 * Away from the till's screen (the sales list, the back office, the floor), a purchase the till keeps is
 * still completed, and what it came to is told there: the cashier need not go back to the till to learn
 * that a loaf handed over was refused, or to see a receipt the shop booked.
 *
 * The notices stand in a band along the bottom of the window, on a ground of their own, and the screen
 * is given the band's height back (`--notice-space`, which the screens' full-height frames subtract and
 * the page adds below its end): nothing the screen shows, its menu's way to the till least of all, lies
 * under them.
 */
import { useEffect, useLayoutEffect, useRef } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useSession } from "@/lib/session";
import { useTillCashier } from "@/lib/till-cashier";
import { startCompleter } from "../purchase-completer";
import KeptPurchases from "./KeptPurchases";

const SPACE = "--notice-space";

export default function KeptElsewhere() {
  const qc = useQueryClient();
  const modules = useSession().modules;
  useTillCashier();
  useEffect(() => startCompleter(qc, modules), [qc, modules]);
  const band = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const el = band.current;
    if (!el) return;
    const root = document.documentElement.style;
    const room = () => root.setProperty(SPACE, `${el.offsetHeight}px`);
    room();
    const watch = new ResizeObserver(room);
    watch.observe(el);
    return () => {
      watch.disconnect();
      root.removeProperty(SPACE);
    };
  }, []);
  return (
    <div ref={band} className="notice-band">
      <KeptPurchases />
    </div>
  );
}
