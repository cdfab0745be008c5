import { lazy, Suspense } from "react";
import { useQuery } from "@tanstack/react-query";
import { Plus, Trash2 } from "lucide-react";
import MoneyInput from "@/components/MoneyInput";
import { PageHeader } from "@/components/PageHeader";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Input, Textarea } from "@/components/ui/input";
import { ChoiceSelect } from "@/components/ChoiceSelect";
import { errorMarks, FieldError } from "@/components/required-fields";
import { useT } from "@/lib/i18n";
import { useSession } from "@/lib/session";
import { parseMoney } from "@/utils/money";
import { categoriesQuery } from "../api/categories";
import { modifierGroupsQuery } from "../api/modifier-groups";
import {
  canSave, categoryChoices, digitsOnly, emptyVariant, KINDS, PRODUCT_NAME_MAX, UNITS, variantErrors, withKind, withUnit, type ProductForm,
  type VariantForm,
} from "../form";
import type { Product } from "../types";

const ProductQr = lazy(() => import("@/components/ProductQr"));
const list = <T,>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);

export interface ProductFormViewProps {
  title: string;
  form: ProductForm;
  onChange: (f: ProductForm) => void;
  original: Product | null;
  writable: boolean;
  saving: boolean;
  error: string | null;
  onSave: () => void;
}

export function ProductFormView({ title, form, onChange, original, writable, saving, error, onSave }: ProductFormViewProps) {
  const t = useT();
  const session = useSession();
  const fiscal = session.modules.includes("fiscal");
  const qrLabels = session.modules.includes("product_qr");
  const cats = useQuery(categoriesQuery);
  const groups = useQuery(modifierGroupsQuery);
  const valid = canSave(form);
  const disabled = !writable;
  const set = (patch: Partial<ProductForm>) => onChange({ ...form, ...patch });
  const setVariant = (key: string, patch: Partial<VariantForm>) =>
    onChange({ ...form, variants: form.variants.map((v) => (v.key === key ? { ...v, ...patch } : v)) });
  const units = t.units as Record<string, string>;
  const kinds = t.kinds as Record<string, string>;
  const vatChoices = [0, 1200];
  if (original && typeof original.vat_bp === "number" && !vatChoices.includes(original.vat_bp)) vatChoices.push(original.vat_bp);
  const service = form.kind === "service";
  const nameError = form.name.length > PRODUCT_NAME_MAX ? t.products.nameTooLong(PRODUCT_NAME_MAX, form.name.length) : null;

  return (
    <form
      className="product-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (writable && valid && !saving) onSave();
      }}
    >
      <PageHeader
        title={title}
        actions={
          writable ? (
            <Button type="submit" disabled={!valid || saving}>
              {t.common.save}
            </Button>
          ) : undefined
        }
      />
      {error && (
        <p role="alert" className="warning-box">
          {error}
        </p>
      )}
      <fieldset disabled={disabled} className="stack" style={{ border: 0, padding: 0, margin: 0 }}>
        <Card className="bo-card">
          <h2>{t.products.basics}</h2>
          <div className="product-grid">
            <label className="field">
              <span className="label">{t.products.name}</span>
              <Input required aria-label={t.products.name} {...errorMarks("product-name-error", nameError)} value={form.name} onChange={(e) => set({ name: e.target.value })} />
              <FieldError id="product-name-error" text={nameError} />
            </label>
            <div className="field">
              <span className="label">{t.products.category}</span>
              <ChoiceSelect
                label={t.products.category}
                value={form.category}
                onChange={(v) => set({ category: v })}
                disabled={disabled}
                choices={[{ value: "none", label: t.products.noCategory }, ...categoryChoices(cats.data)]}
              />
            </div>
            <div className="field">
              <span className="label">{t.products.type}</span>
              <ChoiceSelect
                label={t.products.type}
                value={form.kind}
                onChange={(v) => onChange(withKind(form, v))}
                disabled={disabled}
                choices={KINDS.map((k) => ({ value: k, label: kinds[k] }))}
              />
            </div>
            <div className="field">
              <span className="label">{t.products.unit}</span>
              <ChoiceSelect
                label={t.products.unit}
                value={form.unit}
                onChange={(v) => onChange(withUnit(form, v))}
                disabled={disabled}
                choices={UNITS.map((u) => ({ value: u, label: units[u] }))}
              />
            </div>
            {fiscal && (
              <div className="field">
                <span className="label">{t.products.vat}</span>
                <ChoiceSelect
                  label={t.products.vat}
                  value={String(form.vat_bp)}
                  onChange={(v) => set({ vat_bp: Number(v) })}
                  disabled={disabled}
                  choices={vatChoices.map((bp) => ({ value: String(bp), label: bp === 0 ? t.products.vatNone : t.products.vatRate(bp / 100) }))}
                />
              </div>
            )}
          </div>
          <label className="check">
            <input type="checkbox" checked={form.allow_fractional} onChange={(e) => set({ allow_fractional: e.target.checked })} />
            <span>{t.products.fractional}</span>
          </label>
          <label className="check">
            <input
              type="checkbox"
              checked={!service && form.track_stock}
              disabled={disabled || service}
              onChange={(e) => set({ track_stock: e.target.checked })}
            />
            <span>{t.products.trackStock}</span>
          </label>
          <label className="check">
            <input type="checkbox" checked={form.is_active} onChange={(e) => set({ is_active: e.target.checked })} />
            <span>{t.products.onSale}</span>
          </label>
          <label className="field">
            <span className="label">{t.products.description}</span>
            <Textarea maxLength={2000} value={form.description} onChange={(e) => set({ description: e.target.value })} />
          </label>
        </Card>

        <Card className="bo-card">
          <h2>{t.products.modifiers}</h2>
          {list(groups.data).length === 0 ? (
            <p className="muted">{t.products.noGroups}</p>
          ) : (
            list(groups.data)
              .filter((g) => g && typeof g.id === "string")
              .map((g) => {
                const names = list(g.modifiers)
                  .filter((m) => m && m.is_active !== false && m.name)
                  .map((m) => m.name);
                const on = form.modifier_group_ids.includes(g.id);
                return (
                  <label key={g.id} className="check">
                    <input
                      type="checkbox"
                      checked={on}
                      onChange={(e) =>
                        set({
                          modifier_group_ids: e.target.checked
                            ? [...form.modifier_group_ids, g.id]
                            : form.modifier_group_ids.filter((id) => id !== g.id),
                        })
                      }
                    />
                    <span>
                      {g.name}
                      {names.length > 0 ? ` (${names.join(", ")})` : ""}
                    </span>
                  </label>
                );
              })
          )}
        </Card>

        <Card className="bo-card">
          <div className="row gap">
            <h2>{t.products.variants}</h2>
            <Button variant="outline" size="sm" style={{ marginLeft: "auto" }} onClick={() => set({ variants: [...form.variants, emptyVariant()] })}>
              <Plus size={16} aria-hidden />
              {t.products.variant}
            </Button>
          </div>
          <p className="muted small">{t.products.variantsHint(units[form.unit] ?? form.unit)}</p>
          {form.variants.map((v) => {
            const bad = variantErrors(v);
            // A typed text that is wrong says why; an empty price only keeps "Saqlash" off.
            const priceError = bad.price && v.price.trim() !== "" ? t.products.amountInvalid : null;
            const costError = bad.cost ? t.products.amountInvalid : null;
            const spicError = bad.spic ? t.products.spicInvalid : null;
            const code = v.barcode.trim() !== "" ? v.barcode : v.sku;
            return (
              <div key={v.key} className="variant-row">
                <div className="variant-fields">
                  <label className="field">
                    <span className="label">{t.products.variantName}</span>
                    <Input
                      value={v.name}
                      placeholder={form.variants.length > 1 ? t.products.variantExample : t.common.optional}
                      onChange={(e) => setVariant(v.key, { name: e.target.value })}
                    />
                  </label>
                  <label className="field">
                    <span className="label">{t.products.sku}</span>
                    <Input value={v.sku} onChange={(e) => setVariant(v.key, { sku: e.target.value })} />
                  </label>
                  <label className="field">
                    <span className="label">{t.products.barcode}</span>
                    <Input
                      data-scanner="native"
                      value={v.barcode}
                      onChange={(e) => setVariant(v.key, { barcode: e.target.value })}
                      onKeyDown={(e) => {
                        if (e.key === "Enter") e.preventDefault();
                      }}
                    />
                  </label>
                  <label className="field">
                    <span className="label">{t.products.price}</span>
                    <MoneyInput
                      value={v.price}
                      aria-label={t.products.price}
                      {...errorMarks(`${v.key}-price-error`, priceError)}
                      onChange={(s) => setVariant(v.key, { price: s })}
                    />
                    <FieldError id={`${v.key}-price-error`} text={priceError} />
                  </label>
                  <label className="field">
                    <span className="label">{t.products.cost}</span>
                    <MoneyInput
                      value={v.cost}
                      aria-label={t.products.cost}
                      placeholder={t.common.optional}
                      aria-invalid={bad.cost || undefined}
                      {...errorMarks(`${v.key}-cost-error`, costError)}
                      onChange={(s) => setVariant(v.key, { cost: s })}
                    />
                    <FieldError id={`${v.key}-cost-error`} text={costError} />
                  </label>
                  {fiscal && (
                    <>
                      <label className="field">
                        <span className="label">{t.products.spic}</span>
                        <Input
                          inputMode="numeric"
                          aria-label={t.products.spic}
                          value={v.spic}
                          placeholder={t.products.spicPlaceholder}
                          aria-invalid={bad.spic || undefined}
                          {...errorMarks(`${v.key}-spic-error`, spicError)}
                          onChange={(e) => setVariant(v.key, { spic: digitsOnly(e.target.value, 17) })}
                        />
                        <FieldError id={`${v.key}-spic-error`} text={spicError} />
                      </label>
                      <label className="field">
                        <span className="label">{t.products.packageCode}</span>
                        <Input
                          inputMode="numeric"
                          value={v.pkg}
                          placeholder={t.common.optional}
                          aria-invalid={bad.pkg || undefined}
                          onChange={(e) => setVariant(v.key, { pkg: digitsOnly(e.target.value, 20) })}
                        />
                      </label>
                    </>
                  )}
                  <Button
                    variant="ghost"
                    size="icon"
                    aria-label={t.products.removeVariant}
                    disabled={disabled || form.variants.length <= 1}
                    onClick={() => set({ variants: form.variants.filter((x) => x.key !== v.key) })}
                  >
                    <Trash2 size={16} aria-hidden />
                  </Button>
                </div>
                {fiscal && <p className="muted small">{t.products.spicHint}</p>}
                {qrLabels && (
                  <Suspense fallback={null}>
                    <ProductQr
                      code={code}
                      name={[form.name.trim(), v.name.trim()].filter((s) => s !== "").join(" · ")}
                      priceAmount={parseMoney(v.price)}
                      onGenerate={(c) => setVariant(v.key, { barcode: c })}
                    />
                  </Suspense>
                )}
              </div>
            );
          })}
        </Card>
      </fieldset>
    </form>
  );
}
