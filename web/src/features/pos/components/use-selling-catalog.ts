/*
 * The shift's catalog as the cashier browses it: the tiles the search text and the category leave, the
 * code index a scan is looked up in, and why no code can be found while the catalog is missing.
 */
import { useCallback, useDeferredValue, useEffect, useMemo, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useT } from "@/lib/i18n";
import { desktop, isDesktopShell } from "@/lib/desktop/bridge";
import { prepareProductSearch } from "@/lib/catalog-search";
import { afterPaint, useMadeAfterPaint } from "@/utils/use-made-after-paint";
import { posCatalogQuery } from "../api/catalog";
import { buildCodeIndex, catalogFailure, visibleProducts } from "../rules";

const EMPTY: never[] = [];

export function useSellingCatalog(branchId: string) {
  const t = useT();
  const qc = useQueryClient();
  const catalog = useQuery(posCatalogQuery(branchId));
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<string | null>(null);

  const products = catalog.data?.products ?? EMPTY;
  const groups = catalog.data?.modifier_groups ?? EMPTY;
  // The tiles come first: the code index and the search texts are made after they are drawn.
  const index = useMadeAfterPaint(products, buildCodeIndex, { alongside: prepareProductSearch });
  // The field shows each key at once; the tiles follow when the page has time, and the keys of a
  // scan typed into the field are not each waited for by a redraw of the tiles.
  const shownSearch = useDeferredValue(search);
  const visible = useMemo(() => visibleProducts(catalog.data, shownSearch, category), [catalog.data, shownSearch, category]);

  // Fresh catalog data keeps the core's offline grant and snapshot in step with the screen.
  // The core's sync reads the catalog too, and on a small till it would share the processor with the
  // first tiles: it starts once they are drawn.
  useEffect(() => {
    if (!catalog.dataUpdatedAt || !isDesktopShell()) return;
    return afterPaint(() =>
      desktop.syncNow().then(
        () => void qc.invalidateQueries({ queryKey: ["desktop-status"] }),
        (e) => console.error("desktop sync failed", e),
      ),
    );
  }, [catalog.dataUpdatedAt, qc]);

  // Without a catalog no code can be found: the cashier is told why, not that the code is unknown.
  const failure = useMemo(() => {
    if (!catalog.isError || catalog.data) return null;
    return catalogFailure(catalog.error, { catalogFailed: t.pos.catalogFailed, catalogTooLarge: t.pos.catalogTooLarge, error: t.common.error });
  }, [catalog.isError, catalog.data, catalog.error, t]);

  const refetchCatalog = catalog.refetch;
  const retry = useCallback(() => void refetchCatalog(), [refetchCatalog]);

  const chooseCategory = useCallback((id: string | null) => {
    setCategory(id);
    setSearch("");
  }, []);

  return {
    catalog,
    products,
    groups,
    categories: catalog.data?.categories ?? EMPTY,
    index,
    search,
    setSearch,
    shownSearch,
    category,
    chooseCategory,
    visible,
    failure,
    retry,
  };
}
