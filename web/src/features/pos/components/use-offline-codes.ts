/* The offline cashier's codes: scanned, or typed and entered in the search field, looked for among the items. */
import { useEffect, useRef, type Dispatch, type RefObject, type SetStateAction } from "react";
import { toast } from "@/components/ui/toast";
import { desktop } from "@/lib/desktop/bridge";
import { isGrowingCatalog } from "@/lib/desktop/offline-catalog";
import type { OfflineCatalogItem } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { paymentDialogIsOpen, scanHeldByDialog } from "@/lib/scan-hold";
import { useSelectLeftText } from "@/utils/focus";
import { normalizeScannedCode } from "@/utils/scanner";
import { useMadeAfterPaint } from "@/utils/use-made-after-paint";
import { useScanner } from "@/utils/use-scanner";
import { type CodeIndex, codeIndex, coreFindsCode, findByCode, findForEnter, nextCodeIndex, noteVariantPositions, prepareSearch, visibleItems } from "../offline-rules";

/**
 * The code index of the items, made after their tiles are drawn rather than before (a scan that
 * comes first makes it then), and made again after a sale from the one before.
 * The search texts are made between frames too, so the first key typed does not make 40,000 of them.
 */
function useCodeIndex(items: readonly OfflineCatalogItem[]): () => CodeIndex {
  return useMadeAfterPaint(items, makeCodeIndex, { wait: isGrowingCatalog(items), alongside: prepareAfterPaint });
}

// The variants' places too, so that a sale's quotas are put in without going through the catalog.
const prepareAfterPaint = (items: readonly OfflineCatalogItem[]) => {
  noteVariantPositions(items);
  return prepareSearch(items);
};

const makeCodeIndex = (
  now: readonly OfflineCatalogItem[],
  before: { list: readonly OfflineCatalogItem[]; value: CodeIndex } | null,
) => (before ? nextCodeIndex(before.value, before.list, now) : codeIndex(now));

export interface OfflineCodes {
  /** The first read of the catalog goes on: a code missing from the items so far may be in a page still to come. */
  growing: boolean;
  /** Enter in the search field, with the text it ends. */
  enterText: (text: string) => void;
}

/**
 * Finds each scanned or entered code and adds its item with `add`; a code not found is told, and
 * a scan while paying is neither typed into the dialog nor added behind it. `reading`: the catalog
 * is being read.
 */
export function useOfflineCodes({
  items,
  reading,
  payOpen,
  add,
  setSearch,
  searchRef,
}: {
  items: readonly OfflineCatalogItem[];
  reading: boolean;
  payOpen: boolean;
  add: (item: OfflineCatalogItem) => void;
  setSearch: Dispatch<SetStateAction<string>>;
  searchRef: RefObject<HTMLInputElement | null>;
}): OfflineCodes {
  const t = useT();
  const index = useCodeIndex(items);
  // A code looked for while the first read of the catalog goes on may be in a page still to come.
  const growing = isGrowingCatalog(items) && reading;
  const waiting = useRef<(() => void)[]>([]);
  const selectLeftText = useSelectLeftText(searchRef);

  // A code the pages read so far lack is asked of the core at once, which answers the items it may stand
  // for; `again` then looks for it among them. A code the core folds otherwise, a failure or an answer
  // without it waits for the read's end (`again` gets no index, or one without the code).
  const askCore = (code: string, again: (asked: CodeIndex) => void) => {
    void desktop.offlineCatalogCode(code).then(
      (found) => again(codeIndex(found)),
      () => again(codeIndex([])),
    );
  };

  // Enter in the search field; keys that reached no field and were not a scan come here too, shown in the field.
  const enterText = (text: string, asked?: CodeIndex) => {
    const enter = findForEnter(index(), visibleItems(items, text), text);
    const { code } = enter;
    const item = (asked && findByCode(asked, code)) || enter.item;
    if (!code) return;
    if (item) {
      add(item);
      // A code asked of the core comes back later: the keys typed since (the next scan's) stay.
      setSearch((now) => (now === text ? "" : now));
    } else if (growing && !asked && coreFindsCode(code)) askCore(code, (found) => enterTextRef.current(text, found));
    else if (growing) waiting.current.push(() => enterTextRef.current(text));
    else {
      toast.error(t.desktop.unknownCode(code));
      selectLeftText(text);
    }
  };
  // As at the online till: a scan while paying is neither typed into the dialog nor added behind it.
  const scannedWhilePaying = () => toast.warning(t.pos.scanWhilePaying);
  const scanned = (raw: string, asked?: CodeIndex) => {
    if (payOpen || paymentDialogIsOpen()) return scannedWhilePaying();
    if (scanHeldByDialog()) return;
    const code = normalizeScannedCode(raw);
    const item = (asked && findByCode(asked, code)) || findByCode(index(), code);
    if (item) add(item);
    else if (growing && !asked && coreFindsCode(code)) askCore(code, (found) => scannedRef.current(raw, found));
    else if (growing) waiting.current.push(() => scannedRef.current(raw));
    else toast.error(t.desktop.unknownCode(code));
  };
  const enterTextRef = useRef(enterText);
  enterTextRef.current = enterText;
  const scannedRef = useRef(scanned);
  scannedRef.current = scanned;
  useEffect(() => {
    if (growing || waiting.current.length === 0) return;
    const now = waiting.current;
    waiting.current = [];
    for (const again of now) again();
  }, [growing]);

  useScanner(scanned, {
    onMissed: (text) => {
      if (payOpen || paymentDialogIsOpen()) return scannedWhilePaying();
      if (scanHeldByDialog()) return;
      setSearch(text);
      searchRef.current?.focus();
      enterText(text);
    },
    known: (code) => findByCode(index(), code) !== null,
  });

  return { growing, enterText };
}
