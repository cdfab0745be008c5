import { memo, useCallback, type RefObject } from "react";
import { Button } from "@/components/ui/button";
import { Input } from "@/components/ui/input";
import { VirtualGrid } from "@/components/ui/virtual-grid";
import { useT } from "@/lib/i18n";
import type { CatalogCategory, CatalogProduct } from "@/lib/catalog-types";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { cn } from "@/utils/cn";
import { tileInfo } from "../rules";

export interface CatalogAreaProps {
  searchRef: RefObject<HTMLInputElement | null>;
  search: string;
  setSearch: (s: string) => void;
  onEnter: () => void;
  categories: readonly CatalogCategory[];
  category: string | null;
  setCategory: (id: string | null) => void;
  products: readonly CatalogProduct[];
  /** The search text the tiles were chosen by: the list starts at its top when it or the category changes. */
  shownSearch: string;
  loading: boolean;
  loaded: boolean;
  /** Why the catalog could not be loaded, line by line, or null: shown where the tiles would be, with a retry. */
  failure: readonly string[] | null;
  onRetry: () => void;
  onTap: (p: CatalogProduct) => void;
}

const productKey = (p: CatalogProduct) => p.id;

/** Search, category chips and the tiles; the tiles draw only what is in view and only when their product changed. */
export const CatalogArea = memo(function CatalogArea(props: CatalogAreaProps) {
  const t = useT();
  const { search, category, products, onTap } = props;
  const renderTile = useCallback((p: CatalogProduct) => <Tile product={p} onTap={onTap} />, [onTap]);
  return (
    <section className="pos-catalog">
      <div className="pos-search">
        <svg width="18" height="18" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden>
          <path d="M3 7V3h4m10 0h4v4m0 10v4h-4M7 21H3v-4m4-5h10" />
        </svg>
        <Input
          ref={props.searchRef}
          autoFocus
          aria-label={t.pos.search}
          placeholder={t.pos.searchPlaceholder}
          value={search}
          data-scanner="native"
          onChange={(e) => props.setSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              props.onEnter();
            }
          }}
        />
      </div>
      <div className="chips pos-categories">
        <button
          type="button"
          className="chip"
          aria-pressed={category === null && search === ""}
          onClick={() => props.setCategory(null)}
        >
          {t.pos.all}
        </button>
        {props.categories.map((c) => (
          <button
            type="button"
            key={c.id}
            className="chip"
            aria-pressed={category === c.id}
            onClick={() => props.setCategory(c.id)}
          >
            {c.name}
          </button>
        ))}
      </div>
      {props.loading && <p className="muted">{t.pos.catalogLoading}</p>}
      {props.loaded && products.length === 0 && <p className="muted">{t.pos.nothing}</p>}
      {props.failure && (
        <div role="alert" className="error-box pos-catalog-failed">
          {props.failure.map((line) => (
            <p key={line}>{line}</p>
          ))}
          <Button size="sm" variant="outline" onClick={props.onRetry}>
            {t.common.retry}
          </Button>
        </div>
      )}
      <VirtualGrid
        className="pos-tiles"
        items={products}
        itemKey={productKey}
        renderItem={renderTile}
        minColumnRem={9}
        rowRem={6.5}
        gapRem={0.5}
        resetKey={`${category ?? ""}\u0000${props.shownSearch}`}
      />
    </section>
  );
});

const Tile = memo(function Tile({ product, onTap }: { product: CatalogProduct; onTap: (p: CatalogProduct) => void }) {
  const t = useT();
  const info = tileInfo(product);
  const unitName = (t.units as Record<string, string>)[product.unit] ?? product.unit ?? "";
  return (
    <button
      type="button"
      className={cn("pos-tile", info.side.kind === "soldOut" && "pos-tile-out")}
      onClick={() => onTap(product)}
    >
      <span className="pos-tile-name">{product.name}</span>
      <span className="pos-tile-foot">
        <span className="pos-tile-price">
          {info.price !== null && formatMoney(info.price)}
          {info.price !== null && info.from && t.pos.from}
        </span>
        <span className="pos-tile-side">
          {info.side.kind === "soldOut"
            ? t.pos.soldOut
            : info.side.kind === "stock"
              ? formatQty(info.side.qty, product.unit)
              : unitName}
        </span>
      </span>
    </button>
  );
});
