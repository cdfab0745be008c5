/* The choices of the product dialog: modifiers by group rules, quantity steps. */
import type { CatalogProduct, ModifierGroup } from "./catalog-types";
import { qtyText } from "./cart";
import { parseQty } from "@/utils/qty";

/** The catalog's groups that the product uses, in the catalog's order. */
export function productGroups(product: CatalogProduct, groups: readonly ModifierGroup[]): ModifierGroup[] {
  const ids = new Set(product.modifier_group_ids ?? []);
  return groups.filter((g) => ids.has(g.id));
}

/** Chosen modifier ids per group id. */
export type Chosen = Record<string, string[]>;

/** A chosen modifier is unchosen; max 1 swaps; otherwise added until the group is full. */
export function toggleModifier(chosen: Chosen, group: ModifierGroup, modifierId: string): Chosen {
  const now = chosen[group.id] ?? [];
  const max = group.max_select ?? 1;
  if (now.includes(modifierId)) return { ...chosen, [group.id]: now.filter((id) => id !== modifierId) };
  if (max === 1) return { ...chosen, [group.id]: [modifierId] };
  if (now.length >= max) return chosen;
  return { ...chosen, [group.id]: [...now, modifierId] };
}

export interface ChosenModifier {
  id: string;
  name: string;
  delta: number;
}

/** In the catalog's order of groups and the group's order of modifiers, not the order of clicks. */
export function chosenModifiers(groups: readonly ModifierGroup[], chosen: Chosen): ChosenModifier[] {
  const out: ChosenModifier[] = [];
  for (const g of groups) {
    const ids = new Set(chosen[g.id] ?? []);
    for (const m of g.modifiers ?? []) {
      const delta = Number.isSafeInteger(m.price_delta_amount) ? (m.price_delta_amount as number) : 0;
      if (ids.has(m.id)) out.push({ id: m.id, name: m.name, delta });
    }
  }
  return out;
}

/** The groups whose count of chosen modifiers is outside their min and max. */
export function groupsOutOfRange(groups: readonly ModifierGroup[], chosen: Chosen): ModifierGroup[] {
  return groups.filter((g) => {
    const n = (chosen[g.id] ?? []).length;
    return n < (g.min_select ?? 0) || n > (g.max_select ?? 1);
  });
}

/**
 * The quantity text after a minus or plus: the current units (0 when they do not
 * parse) plus the step, to three decimals; null when the result is 0 or less.
 */
export function stepQtyText(text: string, fractional: boolean, direction: 1 | -1): string | null {
  const current = parseQty(text, fractional) ?? 0;
  const next = current + direction * (fractional ? 500 : 1000);
  return next > 0 ? qtyText(next) : null;
}
