/** The till's own keys: F2 to the search field, F4 to pay a cart that holds something. */
import { useEffect, type RefObject } from "react";

export function useTillKeys(searchRef: RefObject<HTMLInputElement | null>, cartHolds: boolean, pay: () => unknown) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "F2") {
        e.preventDefault();
        searchRef.current?.focus();
      } else if (e.key === "F4") {
        e.preventDefault();
        if (cartHolds) void pay();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [searchRef, cartHolds, pay]);
}
