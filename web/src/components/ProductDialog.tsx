import { useMemo, useState, type FormEvent } from "react";
import { Minus, Plus } from "lucide-react";
import { Button } from "./ui/button";
import { Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "./ui/dialog";
import { Input, Label, Textarea } from "./ui/input";
import { useT } from "@/lib/i18n";
import { mulDivRound, type NewCartLine } from "@/lib/cart";
import { pricedVariants, type CatalogProduct, type ModifierGroup } from "@/lib/catalog-types";
import {
  chosenModifiers,
  groupsOutOfRange,
  productGroups,
  stepQtyText,
  toggleModifier,
  type Chosen,
} from "@/lib/product-choice";
import { formatMoney } from "@/utils/money";
import { formatQty, parseQty, qtyProblem } from "@/utils/qty";
import "./selling.css";

export const NOTE_MAX = 200;

export interface ProductDialogProps {
  product: CatalogProduct | null;
  groups: readonly ModifierGroup[];
  onClose: () => void;
  onAdd: (line: NewCartLine) => void;
  withNote?: boolean;
}

/** Variant, modifiers, quantity and note of one product; nothing carries over to the next product. */
export default function ProductDialog({ product, groups, onClose, onAdd, withNote = false }: ProductDialogProps) {
  return (
    <Dialog open={product !== null} onOpenChange={(open) => !open && onClose()}>
      {product && (
        <DialogContent className="product-dialog">
          <ProductChoice key={product.id} product={product} groups={groups} onAdd={onAdd} withNote={withNote} />
        </DialogContent>
      )}
    </Dialog>
  );
}

function ProductChoice({
  product,
  groups,
  onAdd,
  withNote,
}: {
  product: CatalogProduct;
  groups: readonly ModifierGroup[];
  onAdd: (line: NewCartLine) => void;
  withNote: boolean;
}) {
  const t = useT();
  const variants = pricedVariants(product);
  const fractional = product.allow_fractional === true;
  const unitName = (t.units as Record<string, string>)[product.unit] ?? product.unit;
  const [variantId, setVariantId] = useState<string | null>(variants[0]?.id ?? null);
  const [chosen, setChosen] = useState<Chosen>({});
  const [qtyText, setQtyText] = useState("1");
  const [note, setNote] = useState("");

  const mine = useMemo(() => productGroups(product, groups), [product, groups]);
  const variant = variants.find((v) => v.id === variantId) ?? null;
  const mods = chosenModifiers(mine, chosen);
  const unitPrice = (variant?.price_amount ?? 0) + mods.reduce((s, m) => s + m.delta, 0);
  const qty = parseQty(qtyText, fractional);
  const bad = groupsOutOfRange(mine, chosen);
  const available = variant?.available_qty ?? 0;
  const canAdd = variant !== null && qty !== null && bad.length === 0;

  const submit = (e?: FormEvent) => {
    e?.preventDefault();
    if (!canAdd || !variant || qty === null) return;
    const trimmed = note.trim();
    onAdd({
      productId: product.id,
      productName: product.name,
      variantId: variant.id,
      variantName: variant.name ?? "",
      unit: product.unit,
      fractional,
      trackStock: product.track_stock === true,
      available,
      unitPrice,
      qty,
      modifierIds: mods.map((m) => m.id),
      modifierNames: mods.map((m) => m.name),
      ...(withNote && trimmed !== "" ? { note: trimmed } : {}),
    });
  };

  const step = (direction: 1 | -1) => {
    const next = stepQtyText(qtyText, fractional, direction);
    if (next !== null) setQtyText(next);
  };

  return (
    <form onSubmit={submit} className="product-choice">
      <DialogHeader>
        <DialogTitle>{product.name}</DialogTitle>
        <DialogDescription>
          {formatMoney(unitPrice)} / {unitName}
        </DialogDescription>
      </DialogHeader>

      {variants.length > 1 && (
        <fieldset className="choice-group">
          <legend>{t.pos.variant}</legend>
          <div className="chips">
            {variants.map((v) => (
              <button
                type="button"
                key={v.id}
                className="chip"
                aria-pressed={v.id === variantId}
                onClick={() => setVariantId(v.id)}
              >
                {v.name ? v.name : t.pos.basic} · {formatMoney(v.price_amount)}
              </button>
            ))}
          </div>
        </fieldset>
      )}

      {mine.map((g) => {
        const min = g.min_select ?? 0;
        const max = g.max_select ?? 1;
        const picked = chosen[g.id] ?? [];
        return (
          <fieldset className="choice-group" key={g.id}>
            <legend>
              {g.name} ({min > 0 ? t.pos.atLeast(min) : ""}
              {t.pos.atMost(max)})
            </legend>
            <div className="chips">
              {(g.modifiers ?? []).map((m) => (
                <button
                  type="button"
                  key={m.id}
                  className="chip"
                  aria-pressed={picked.includes(m.id)}
                  onClick={() => setChosen((c) => toggleModifier(c, g, m.id))}
                >
                  {m.name}
                  {Number.isSafeInteger(m.price_delta_amount) && (m.price_delta_amount as number) > 0 &&
                    ` +${formatMoney(m.price_delta_amount as number)}`}
                </button>
              ))}
            </div>
          </fieldset>
        );
      })}

      <div className="field">
        <Label htmlFor="product-qty">{t.pos.qty(unitName)}</Label>
        <div className="qty-row">
          <Button type="button" variant="outline" size="icon" aria-label={t.pos.dec} onClick={() => step(-1)}>
            <Minus size={16} aria-hidden />
          </Button>
          <Input
            id="product-qty"
            autoFocus
            data-scanner="amount"
            inputMode={fractional ? "decimal" : "numeric"}
            value={qtyText}
            onChange={(e) => setQtyText(e.target.value)}
            aria-invalid={qty === null}
          />
          <Button type="button" variant="outline" size="icon" aria-label={t.pos.inc} onClick={() => step(1)}>
            <Plus size={16} aria-hidden />
          </Button>
          {fractional && <span className="muted">{t.pos.qtyExample}</span>}
        </div>
        {qty === null && (
          <p className="field-error">
            {{ whole: t.pos.wholeOnly, tooLarge: t.pos.qtyTooLarge, invalid: t.pos.qtyInvalid }[qtyProblem(qtyText, fractional) ?? "invalid"]}
          </p>
        )}
        {product.track_stock === true && variant && qty !== null && qty > available && (
          <p className="warn">{t.pos.onlyInStock(formatQty(available, product.unit))}</p>
        )}
        {bad.map((g) => (
          <p className="field-error" key={g.id}>
            {t.pos.selectRange(g.name, g.min_select ?? 0, g.max_select ?? 1)}
          </p>
        ))}
      </div>

      {withNote && (
        <div className="field">
          <Label htmlFor="product-note">{t.pos.kitchenNote}</Label>
          <Textarea
            id="product-note"
            maxLength={NOTE_MAX}
            placeholder={t.pos.kitchenNoteExample}
            value={note}
            onChange={(e) => setNote(e.target.value.slice(0, NOTE_MAX))}
          />
        </div>
      )}

      <Button type="submit" size="lg" disabled={!canAdd}>
        {t.pos.addFor(qty === null ? t.common.none : formatMoney(mulDivRound(unitPrice, qty, 1000)))}
      </Button>
    </form>
  );
}
