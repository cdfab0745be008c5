import { memo } from "react";
import type { OfflineCatalogItem } from "@/lib/desktop/types";
import { useT } from "@/lib/i18n";
import { formatMoney } from "@/utils/money";
import { formatQty } from "@/utils/qty";
import { soldOut } from "../offline-rules";

/** One item's tile; drawn again only when its item changed (a new quota after a sale), not with the cart or dialogs. */
export const OfflineTile = memo(function OfflineTile({ item, onAdd }: { item: OfflineCatalogItem; onAdd: (item: OfflineCatalogItem) => void }) {
  const t = useT();
  const out = soldOut(item);
  return (
    <button type="button" className="offline-tile" disabled={out} onClick={() => onAdd(item)}>
      <span>
        {item.product_name}
        {item.variant_name ? ` · ${item.variant_name}` : ""}
      </span>
      <strong>{formatMoney(item.price_amount)}</strong>
      <span className="hint">
        {!item.track_stock
          ? ((t.units as Record<string, string>)[item.unit] ?? item.unit)
          : out
            ? t.pos.soldOut
            : t.desktop.quotaLeft(formatQty(item.quota_left ?? 0, item.unit))}
      </span>
    </button>
  );
});
