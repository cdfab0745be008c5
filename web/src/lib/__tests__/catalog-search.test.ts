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
    const queries = ["n", "no", "non", "non ", "non q", "non", "o", "ka", "4", "40", "401", "4012", "40", "1 l", "zzz", "z", ""];
    for (const q of queries) expect(filter(list, q).map((i) => i.id), q).toEqual(naive(list, q));
  });

  it("does not narrow another list by the previous list's answer", () => {
    const filter = substringFilter<Item>((i) => [i.name, i.variant ?? ""]);
    expect(filter(list, "tovar").map((i) => i.id)).toEqual(["5", "6"]);
    // After a sale the catalog is a new list, with an item the old answer did not hold.
    const next = [...list, { id: "7", name: "Tovar yangi" }];
    expect(filter(next, "tovar ").map((i) => i.id)).toEqual(["5", "6", "7"]);
  });
});
