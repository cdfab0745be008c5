import { describe, expect, it } from "vitest";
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

  it("does not narrow another list by the previous list's answer", () => {
    const filter = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    expect(filter(list, "tovar").map((i) => i.id)).toEqual(["5", "6"]);
    // After a sale the catalog is a new list, with an item the old answer did not hold.
    const next = [...list, { id: "7", name: "Tovar yangi" }];
    expect(filter(next, "tovar ").map((i) => i.id)).toEqual(["5", "6", "7"]);
  });
});
