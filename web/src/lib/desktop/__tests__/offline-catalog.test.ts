import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_PAGE, PAGE, isGrowingCatalog, readOfflineCatalog } from "../offline-catalog";
import { installFakeShell } from "./fake-shell";
import type { OfflineCatalogItem } from "../types";

afterEach(() => vi.unstubAllGlobals());

const goods = (n: number, quota = (_k: number) => null as number | null): OfflineCatalogItem[] =>
  Array.from({ length: n }, (_, k) => ({
    variant_id: `v-${k}`, product_id: `p-${k}`, product_name: `Tovar ${k}`, variant_name: "", sku: null,
    barcode: `478${k}`, unit: "pcs", price_amount: 1000 + k, allow_fractional: false, track_stock: true, quota_left: quota(k),
  }));

/** The core's paging: the items after `after`, at most `limit`; an unknown cursor refused as the core refuses it. */
function pagingCore(list: () => OfflineCatalogItem[]) {
  return installFakeShell({
    offline_catalog: (args) => {
      const { after, limit } = args as { after?: string | null; limit?: number };
      const all = list();
      const from = after == null ? 0 : all.findIndex((i) => i.variant_id === after) + 1;
      if (after != null && from === 0) throw { code: "unknown_variant", message: "Mahsulot offline katalogda topilmadi" };
      return limit === undefined ? all.slice(from) : all.slice(from, from + limit);
    },
  });
}

describe("reading the offline catalog in pages", () => {
  // Sizes around the page edges: an exact multiple ends with an empty page.
  it.each([0, 7, FIRST_PAGE, FIRST_PAGE + 1, FIRST_PAGE + 2 * PAGE, FIRST_PAGE + 2 * PAGE + 3])(
    "%i items arrive whole, in order, only the first page shown before the whole list",
    async (n) => {
      const list = goods(n);
      const shell = pagingCore(() => list);
      const shown: OfflineCatalogItem[][] = [];
      const items = await readOfflineCatalog(undefined, undefined, (s) => {
        expect(isGrowingCatalog(s)).toBe(true);
        shown.push(s);
      });
      expect(items).toEqual(list);
      expect(isGrowingCatalog(items)).toBe(false);
      expect(shell.calls[0].args).toEqual({ after: null, limit: FIRST_PAGE });
      expect(shell.calls.every((c) => ((c.args as { limit: number }).limit ?? 0) <= PAGE)).toBe(true);
      // The list the screen was given stays as it was given while the rest is read.
      expect(shown).toEqual(n >= FIRST_PAGE ? [list.slice(0, FIRST_PAGE)] : []);
    },
  );

  it("asks the core for the next page before it takes in and shows the one it has", async () => {
    const list = goods(FIRST_PAGE + 2 * PAGE + 3);
    const shell = pagingCore(() => list);
    // Counted in the first task after each page is shown, before the task the read itself waits for.
    const askedWhenShown: Promise<number>[] = [];
    await readOfflineCatalog(undefined, undefined, () => {
      askedWhenShown.push(new Promise((counted) => setTimeout(() => counted(shell.calls.length), 0)));
    });
    expect(await Promise.all(askedWhenShown)).toEqual([2]);
  });

  it("read again, keeps every unchanged item object, takes the changed ones and shows nothing until whole", async () => {
    const before = goods(FIRST_PAGE + PAGE + 10, () => 5000);
    const sold = new Set([3, FIRST_PAGE + PAGE + 4]);
    pagingCore(() => goods(before.length, (k) => (sold.has(k) ? 4000 : 5000)));
    const show = vi.fn();
    const items = await readOfflineCatalog(before, undefined, show);
    expect(show).not.toHaveBeenCalled();
    expect(items.map((i) => i.quota_left)).toEqual(before.map((_, k) => (sold.has(k) ? 4000 : 5000)));
    expect(items.filter((i, k) => i !== before[k]).map((i) => i.variant_id)).toEqual(["v-3", `v-${FIRST_PAGE + PAGE + 4}`]);
  });

  it("takes a core's answer of more than asked as the whole catalog", async () => {
    const list = goods(FIRST_PAGE * 3);
    const shell = installFakeShell({ offline_catalog: () => list });
    expect(await readOfflineCatalog(undefined, undefined, () => undefined)).toEqual(list);
    expect(shell.calls).toHaveLength(1);
  });

  it("starts again once when the snapshot was replaced between two pages", async () => {
    let list = goods(FIRST_PAGE + 5);
    let pages = 0;
    const shell = installFakeShell({
      offline_catalog: (args) => {
        const { after, limit } = args as { after: string | null; limit: number };
        if (++pages === 2) list = goods(FIRST_PAGE + 5).map((i) => ({ ...i, variant_id: `w-${i.variant_id}` }));
        const from = after == null ? 0 : list.findIndex((i) => i.variant_id === after) + 1;
        if (after != null && from === 0) throw { code: "unknown_variant", message: "Mahsulot offline katalogda topilmadi" };
        return list.slice(from, from + limit);
      },
    });
    const items = await readOfflineCatalog(undefined, undefined, () => undefined);
    expect(items).toEqual(list);
    expect(shell.calls.map((c) => (c.args as { after: string | null }).after)).toEqual([null, "v-499", null, `w-v-499`]);
  });
});
