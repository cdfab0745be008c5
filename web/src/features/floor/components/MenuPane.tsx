import { useState } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { useT } from "@/lib/i18n";
import { pricedVariants, type CatalogProduct, type PosCatalog } from "@/lib/catalog-types";
import type { NewCartLine } from "@/lib/cart";
import { formatMoney } from "@/utils/money";
import { menuProducts, soldOut, tileAction } from "../rules";

export default function MenuPane({
  className,
  catalog,
  closed,
  onAdd,
  onDialog,
}: {
  className: string;
  catalog: PosCatalog | undefined;
  closed: boolean;
  onAdd: (line: NewCartLine) => void;
  onDialog: (p: CatalogProduct) => void;
}) {
  const t = useT();
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState<string | null>(null);
  const tap = (p: CatalogProduct) => {
    const action = tileAction(p);
    if (action === "dialog") onDialog(p);
    if (action !== "add") return;
    const v = pricedVariants(p)[0];
    onAdd({
      productId: p.id, productName: p.name, variantId: v.id, variantName: v.name ?? "", unit: p.unit, fractional: false,
      trackStock: !!p.track_stock, available: v.available_qty ?? 0, unitPrice: v.price_amount, qty: 1000, modifierIds: [], modifierNames: [],
    });
  };
  return (
    <section className={className} aria-label={t.floor.menuTab}>
      <Input
        type="search"
        aria-label={t.floor.search}
        placeholder={t.floor.search}
        value={search}
        // The keys go to the menu's search when the tab opens; not on a touch screen, where a focused
        // field would open the screen keyboard over the menu.
        autoFocus={typeof matchMedia === "function" && matchMedia("(pointer: fine)").matches}
        onChange={(e) => setSearch(e.target.value)}
      />
      <div className="tab-chips">
        <Button size="sm" variant={category === null ? "default" : "outline"} aria-pressed={category === null} onClick={() => setCategory(null)}>
          {t.floor.all}
        </Button>
        {(catalog?.categories ?? []).filter(Boolean).map((c) => (
          <Button key={c.id} size="sm" variant={category === c.id ? "default" : "outline"} aria-pressed={category === c.id} onClick={() => setCategory(c.id)}>
            {c.name}
          </Button>
        ))}
      </div>
      <div className="tab-menu">
        {menuProducts(catalog, search, category).map((p) => {
          const variants = pricedVariants(p);
          const out = soldOut(p);
          return (
            <button key={p.id} type="button" className="tab-menu-tile" disabled={closed || out} onClick={() => tap(p)}>
              <span>{p.name}</span>
              {variants.length > 0 && (
                <span className="hint">
                  {formatMoney(variants[0].price_amount)}
                  {variants.length > 1 ? t.floor.from : ""}
                </span>
              )}
              {out && <span className="error-text">{t.floor.soldOut}</span>}
            </button>
          );
        })}
      </div>
    </section>
  );
}
