import { afterEach, describe, expect, it, vi } from "vitest";
import { readCatalog } from "../catalog-read";
import type { CatalogProduct, PosCatalog } from "../catalog-types";

const noPause = () => Promise.resolve();
const product = (n: number, stock = 5000, name = `Mahsulot ${n}`): CatalogProduct => ({
  id: `p-${n}`,
  name,
  unit: "pcs",
  track_stock: n % 2 === 0,
  variants: [{ id: `v-${n}`, name: "", price_amount: 1000 * n, barcode: `478${n}`, sku: `SKU-${n}`, available_qty: stock }],
});
const catalogOf = (products: CatalogProduct[], categories = [{ id: "c-1", name: "Non" }]): PosCatalog => ({
  categories,
  products,
  modifier_groups: [{ id: "g-1", name: "Sous", min_select: 0, max_select: 1, modifiers: [] }],
});
const first = [1, 2, 3, 4, 5].map((n) => product(n));

/** The catalog read from `text` the first time, as the screen opens. */
const opened = (text: string) => readCatalog(text, undefined, noPause);

describe("the catalog read again over the one shown", () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ["one sold item's stock", catalogOf(first.map((p, i) => (i === 2 ? product(3, 4000) : p))), [2]],
    ["two stocks and a price", catalogOf([product(1, 0), first[1], first[2], { ...product(4), variants: [{ ...product(4).variants![0], price_amount: 7 }] }, product(5, -1000)]), [0, 3, 4]],
    ["a name with brackets, quotes and an escaped backslash", catalogOf(first.map((p, i) => (i === 1 ? product(2, 5000, 'Non {katta} "[2]" \\ }') : p))), [1]],
    ["a product added at the end", catalogOf([...first, product(6)]), [5]],
    ["the last product gone", catalogOf(first.slice(0, 4)), []],
    ["a product gone from the middle: those after it are read again", catalogOf([first[0], first[2], first[3], first[4]]), [1, 2, 3]],
    ["no products left", catalogOf([]), []],
  ])("%s: what changed is read, every other product keeps its object", async (_name, now, renewed) => {
    const before = await opened(JSON.stringify(catalogOf(first)));
    const after = await readCatalog(JSON.stringify(now), before, noPause);
    expect(after).toEqual(now);
    after.products!.forEach((p, i) => {
      if (renewed.includes(i)) expect(p).not.toBe(before.products![i]);
      else expect(p).toBe(before.products![i]);
    });
  });

  it("keeps the stock current over several reads in a row, each over the last", async () => {
    let shown = await opened(JSON.stringify(catalogOf(first)));
    for (const sold of [4000, 3000, 0, -1000, 12_000]) {
      const now = catalogOf(first.map((p, i) => (i === 3 ? product(4, sold) : p)));
      const next = await readCatalog(JSON.stringify(now), shown, noPause);
      expect(next).toEqual(now);
      expect(next.products![3].variants![0].available_qty).toBe(sold);
      expect(next.products![0]).toBe(shown.products![0]);
      shown = next;
    }
  });

  it("gives back the catalog shown when nothing changed, also when only blanks between products did", async () => {
    const text = JSON.stringify(catalogOf(first));
    const before = await opened(text);
    expect(await readCatalog(text, before, noPause)).toBe(before);
    expect(await readCatalog(text.replaceAll('},{"id"', '} ,\n {"id"'), before, noPause)).toBe(before);
  });

  it("reads the lists around the products anew when only they changed, and keeps the products", async () => {
    const before = await opened(JSON.stringify(catalogOf(first)));
    const now = catalogOf(first, [{ id: "c-1", name: "Non" }, { id: "c-2", name: "Sut" }]);
    const after = await readCatalog(JSON.stringify(now), before, noPause);
    expect(after).toEqual(now);
    expect(after.products![0]).toBe(before.products![0]);
  });

  it.each([
    ["products last, with blanks everywhere", ' { "categories" : [ ] ,\n "products" : [ {"id":"p-1","name":"A","unit":"pcs"} ,\n{"id":"p-2","name":"B","unit":"kg"} ] } '],
    ["other top-level values of every kind", '{"a":1.5e3,"b":true,"c":null,"d":"x\\"}]","products":[{"id":"p-1","name":"A","unit":"pcs"}],"e":{"f":[1,{"g":"]"}]}}'],
    ["no products list", '{"categories":[]}'],
    ["products that are not a list", '{"products":null}'],
    ["a products list holding other than objects", '{"products":[{"id":"p-1","name":"A","unit":"pcs"},null,3]}'],
    ["two products lists: the platform keeps the last", '{"products":[{"id":"p-1","name":"A","unit":"pcs"}],"products":[{"id":"p-2","name":"B","unit":"pcs"}]}'],
    ["not an object", "[1,2]"],
  ])("reads %s as the platform's parser does", async (_name, text) => {
    const before = await opened(JSON.stringify(catalogOf(first)));
    expect(await readCatalog(text, before, noPause)).toEqual(JSON.parse(text));
    // And again over what it read, when that is a catalog.
    const read = await opened(text);
    if (read !== null && typeof read === "object" && Array.isArray(read.products)) {
      expect(await readCatalog(text.replace('"A"', '"A2"'), read, noPause)).toEqual(JSON.parse(text.replace('"A"', '"A2"')));
    }
  });

  it.each([
    ["a product cut short", '{"products":[{"id":"p-1","name":"A"'],
    ["a missing comma between products", '{"products":[{"id":"p-1"}{"id":"p-2"}]}'],
    ["a comma after the last product", '{"products":[{"id":"p-1"},]}'],
    ["a comma after the last product, between blanks", '{"products":[{"id":"p-1"} , ]}'],
    ["a comma after the last member", '{"products":[{"id":"p-1"}],}'],
    ["a changed product that is not JSON", '{"products":[{"id":"p-1","name":A}]}'],
    ["text after the catalog", '{"products":[]} x'],
    ["nothing", ""],
  ])("refuses %s as the platform's parser does", async (_name, text) => {
    const before = await opened(JSON.stringify(catalogOf(first)));
    await expect(readCatalog(text, before, noPause)).rejects.toThrow(SyntaxError);
  });

  // Products of about 200 bytes: a few hundred fill one compared run of the text.
  const many = Array.from({ length: 3000 }, (_, i) => product(i + 1));
  const changedAt = (at: number[], stock = (i: number) => 1 + i) => catalogOf(many.map((p, i) => (at.includes(i) ? product(i + 1, stock(i)) : p)));

  it.each([
    ["the first product", [0]],
    ["the last product", [2999]],
    ["two neighbours", [1499, 1500]],
    ["one in every run and the ends", [0, 299, 300, 301, 1024, 2047, 2048, 2998, 2999]],
    ["every tenth product", Array.from({ length: 300 }, (_, i) => 10 * i + 3)],
  ])("a long catalog with %s changed is read in runs, each product where it now is", async (_name, at) => {
    for (const [longer, stock] of [
      ["as long", (i: number) => 6000 + (i % 9)],
      ["shorter", () => 7],
      ["longer", (i: number) => 123_456_789 + i],
    ] as const) {
      const before = await opened(JSON.stringify(catalogOf(many)));
      // Read once over it (its own layout is found then), then again over that read, as sales follow each other.
      const once = await readCatalog(JSON.stringify(changedAt([5])), before, noPause);
      const now = changedAt(at, stock);
      let looks = 0;
      const clock = vi.spyOn(performance, "now").mockImplementation(() => ++looks);
      const after = await readCatalog(JSON.stringify(now), once, noPause);
      clock.mockRestore();
      expect(after, longer).toEqual(now);
      // Runs, not products: fewer looks at the clock between pieces of work than products.
      expect(looks, longer).toBeLessThan(many.length);
      after.products!.forEach((p, i) => {
        if (at.includes(i) || i === 5) expect(p, `${longer}: ${i}`).not.toBe(before.products![i]);
        else expect(p, `${longer}: ${i}`).toBe(before.products![i]);
      });
    }
  });

  it("finds the one product a sale changed among 30,000 in a few looks at the clock, not one for each product", async () => {
    const shop = Array.from({ length: 30_000 }, (_, i) => product(i + 1));
    const soldOne = (stock: number) => catalogOf(shop.map((p, i) => (i === 20_000 ? product(i + 1, stock) : p)));
    const before = await opened(JSON.stringify(catalogOf(shop)));
    const once = await readCatalog(JSON.stringify(soldOne(4000)), before, noPause);
    let looks = 0;
    vi.spyOn(performance, "now").mockImplementation(() => ++looks);
    const after = await readCatalog(JSON.stringify(soldOne(3000)), once, noPause);
    expect(after.products![20_000].variants![0].available_qty).toBe(3000);
    expect(after.products![19_999]).toBe(before.products![19_999]);
    // Each look stands for work between two checks of the piece's time.
    expect(looks).toBeLessThan(200);
  });

  it("stops for a frame every few milliseconds on a large catalog, and never in the first read", async () => {
    let clock = 0;
    // Every look at the clock is a millisecond later.
    vi.spyOn(performance, "now").mockImplementation(() => ++clock);
    let pauses = 0;
    const pause = () => {
      pauses++;
      return Promise.resolve();
    };
    const before = await readCatalog(JSON.stringify(catalogOf(many)), undefined, pause);
    expect(pauses).toBe(0);
    const now = catalogOf(many.map((p, i) => (i % 100 === 0 ? product(i + 1, 1) : p)));
    const after = await readCatalog(JSON.stringify(now), before, pause);
    expect(after).toEqual(now);
    // Products of a piece: every piece ended within 6 looks, a few products each.
    expect(pauses).toBeGreaterThan(3000 / 7);
  });
});
