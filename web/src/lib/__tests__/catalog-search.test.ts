import { afterEach, describe, expect, it, vi } from "vitest";
import { substringFilter } from "../catalog-search";

interface Item {
  id: string;
  name: string;
  variant?: string;
}
const list: Item[] = [
  { id: "1", name: "Non", variant: "Katta" },
  { id: "2", name: "Non qora" },
  { id: "3", name: "Sut", variant: "1 litr" },
  { id: "4", name: "NONVOY" },
  { id: "5", name: "Tovar 40012" },
  { id: "6", name: "Tovar 40120" },
];
const naive = (items: readonly Item[], q: string) =>
  items.filter((i) => i.name.toLowerCase().includes(q) || (i.variant ?? "").toLowerCase().includes(q)).map((i) => i.id);

describe("the search filter, typed one key at a time", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it("answers each query as a fresh filter would, whether it extends, shortens or replaces the last one", () => {
    const filter = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    // "nonk" and "ak" would run from a name into its variant or into the next item's name.
    const queries = ["n", "no", "non", "non ", "non q", "non", "o", "ka", "4", "40", "401", "4012", "40", "1 l", "zzz", "z", "", "nonk", "ak", "non\u0000katta"];
    for (const q of queries) expect(filter(list, q).map((i) => i.id), q).toEqual(naive(list, q));
  });

  it("agrees with a fresh filter over a large list with empty texts and repeated matches", () => {
    let seed = 7;
    const next = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31);
    const word = (n: number) => Array.from({ length: n }, () => "ab4Č "[next() % 5]).join("");
    const many: Item[] = Array.from({ length: 600 }, (_, i) => ({ id: String(i), name: word(next() % 6), variant: next() % 3 ? word(next() % 4) : undefined }));
    const filter = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    for (const q of ["a", "ab", "b4", "4", "44", "č", "čč a", " ", "a b", "bb4a", "x"]) {
      expect(filter(many, q).map((i) => i.id), q).toEqual(naive(many, q));
    }
    expect(filter([], "a")).toEqual([]);
  });

  it("keeps each item's place when lower-casing lengthens a text, whether made at once or between frames", () => {
    // "İ" becomes two characters: every text after it starts one place later in the joined text.
    const turkic: Item[] = [
      { id: "1", name: "İpak", variant: "İİ" },
      { id: "2", name: "Non" },
      { id: "3", name: "Tovar 40012", variant: "Kİchik" },
      { id: "4", name: "Sut" },
    ];
    const queries = ["n", "no", "non", "su", "ut", "t", "k", "i", "\u0307", "ak", "kichik", "4", "12"];
    const atOnce = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    for (const q of queries) expect(atOnce(turkic, q).map((i) => i.id), q).toEqual(naive(turkic, q));
    const prepared = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    vi.useFakeTimers();
    prepared.prepare(turkic, 1);
    vi.runAllTimers();
    for (const q of queries) expect(prepared(turkic, q).map((i) => i.id), q).toEqual(naive(turkic, q));
  });

  it("answers a list read again by its own texts and items, made at once or between frames", () => {
    vi.useFakeTimers();
    for (const prepared of [false, true]) {
      const filter = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
      // Every slice of the preparation runs before the list is searched.
      const settle = (l: readonly Item[]) => {
        if (!prepared) return;
        filter.prepare(l, 2);
        vi.runAllTimers();
      };
      settle(list);
      expect(filter(list, "sut").map((i) => i.id)).toEqual(["3"]);
      // A sale changed another field of "Sut": its object is new, its texts are not.
      const requoted = list.map((i) => (i.id === "3" ? { ...i } : i));
      settle(requoted);
      const [sut] = filter(requoted, "sut");
      expect(sut).toBe(requoted[2]);
      // A name changed: the answer follows the new name, not the text made for the list before.
      const renamed = requoted.map((i) => (i.id === "2" ? { ...i, name: "Qatiq" } : i));
      settle(renamed);
      expect(filter(renamed, "qatiq").map((i) => i.id)).toEqual(["2"]);
      expect(filter(renamed, "non").map((i) => i.id)).toEqual(["1", "4"]);
      expect(filter(renamed, "tovar 40").map((i) => i.id)).toEqual(["5", "6"]);
    }
  });

  it("does not narrow another list by the previous list's answer", () => {
    const filter = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    expect(filter(list, "tovar").map((i) => i.id)).toEqual(["5", "6"]);
    // After a sale the catalog is a new list, with an item the old answer did not hold.
    const next = [...list, { id: "7", name: "Tovar yangi" }];
    expect(filter(next, "tovar ").map((i) => i.id)).toEqual(["5", "6", "7"]);
  });
});
