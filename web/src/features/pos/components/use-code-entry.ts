/*
 * Goods found by their code: typed into the search field and ended by Enter, or scanned, also while
 * no field holds the focus. A scan is never the payment's.
 */
import { useCallback, useRef, type RefObject } from "react";
import { toast } from "@/components/ui/toast";
import { useT } from "@/lib/i18n";
import { pricedVariants, type CatalogProduct } from "@/lib/catalog-types";
import type { NewCartLine } from "@/lib/cart";
import { paymentDialogIsOpen, scanHeldByDialog } from "@/lib/scan-hold";
import { normalizeScannedCode } from "@/utils/scanner";
import { useScanner } from "@/utils/use-scanner";
import { useSelectLeftText } from "@/utils/focus";
import { lookupCode } from "../api/lookup";
import { findInIndex, needsDialog, oneUnit, visibleProducts } from "../rules";
import type { useSellingCatalog } from "./use-selling-catalog";

interface CodeEntry {
  browse: ReturnType<typeof useSellingCatalog>;
  searchRef: RefObject<HTMLInputElement | null>;
  add: (line: NewCartLine) => void;
  /** A product tapped or found alone: added at once, or its dialog opened. */
  tap: (product: CatalogProduct) => void;
  choose: (product: CatalogProduct) => void;
  paying: boolean;
}

export function useCodeEntry({ browse, searchRef, add, tap, choose, paying }: CodeEntry) {
  const t = useT();
  const { index, products, failure, category, catalog, setSearch } = browse;
  const selectLeftText = useSelectLeftText(searchRef);

  const findByCode = useCallback(
    async (code: string): Promise<boolean> => {
      const hit = findInIndex(index(), code);
      if (hit) {
        if (needsDialog(hit.product)) choose(hit.product);
        else add(oneUnit(hit.product, hit.variant));
        return true;
      }
      try {
        const found = await lookupCode(code);
        const product = products.find((p) => p.id === found.product_id);
        const variant = product ? pricedVariants(product).find((v) => v.id === found.variant_id) : undefined;
        if (!product || !variant) return false;
        add(oneUnit(product, variant));
        return true;
      } catch {
        return false;
      }
    },
    [index, products, add, choose],
  );

  const notFound = useCallback(
    (code: string) => toast.error(failure ? failure[0] : t.pos.notFoundCode(code)),
    [t, failure],
  );

  // Enter in the search field, also for keys that reached no field and were not taken for a scan:
  // those are put into the field first, so the cashier sees them and what they find is added.
  const enterText = async (text: string) => {
    const code = normalizeScannedCode(text);
    if (code === "") return;
    // The field may already hold the next scan's keys (a code asked of the server takes a while):
    // they stay.
    const clear = () => setSearch((now) => (now === text ? "" : now));
    if (await findByCode(code)) {
      clear();
      return;
    }
    // The tiles may still show an earlier text: the one product is looked for by this one.
    const matching = visibleProducts(catalog.data, text, category);
    if (matching.length === 1) {
      tap(matching[0]);
      clear();
      return;
    }
    notFound(code);
    selectLeftText(text);
  };
  const enterRef = useRef(enterText);
  enterRef.current = enterText;
  // Each Enter ends its text: it stays selected while it is looked for, so that the keys of a scan
  // that follows at once replace it rather than join it.
  const onEnter = useCallback(() => {
    const field = searchRef.current;
    field?.select();
    void enterRef.current(field?.value ?? "");
  }, [searchRef]);

  // A scan is never the payment's: its digits are taken back out of the amount field and its Enter
  // confirms nothing. Nor is it added behind the dialog's back, to a total the cashier has already named.
  const scannedWhilePaying = () => toast.warning(t.pos.scanWhilePaying);
  useScanner(
    async (burst) => {
      if (paying || paymentDialogIsOpen()) return scannedWhilePaying();
      if (scanHeldByDialog()) return;
      const code = normalizeScannedCode(burst);
      if (code !== "" && !(await findByCode(code))) notFound(code);
    },
    {
      onMissed: (text) => {
        if (paying || paymentDialogIsOpen()) return scannedWhilePaying();
        if (scanHeldByDialog()) return;
        setSearch(text);
        searchRef.current?.focus();
        void enterText(text);
      },
      known: (code) => findInIndex(index(), code) !== null,
    },
  );

  return { onEnter };
}
