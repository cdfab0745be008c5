/* The geometry of the column chart: axis ticks, which labels fit, where columns and the tooltip go. */

export const CHART_MARGIN = { top: 12, right: 8, bottom: 26, left: 56 } as const;

/** Round ticks from 0 covering the largest value, about four steps. */
export function axisTicks(maxValue: number): { ticks: number[]; top: number } {
  const m = Number.isFinite(maxValue) ? Math.max(0, maxValue) : 0;
  if (m <= 0) return { ticks: [0], top: 1 };
  const raw = m / 4;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 2.5, 5, 10].map((f) => f * p).find((s) => s >= raw) ?? 10 * p;
  const top = Math.ceil(m / step) * step;
  const ticks: number[] = [];
  // Counting steps rather than adding them keeps 0.1-style steps from drifting.
  for (let i = 0; i * step <= top + step / 1e9; i++) ticks.push(i * step);
  return { ticks, top: ticks[ticks.length - 1] || 1 };
}

/** Every k-th label is shown when the slots are narrower than a label needs (44 px). */
export function labelStep(count: number, plotWidth: number): number {
  const fit = Math.floor(plotWidth / 44);
  if (count <= 0) return 1;
  if (fit <= 0) return count;
  return Math.max(1, Math.ceil(count / fit));
}

export interface Column {
  x: number;
  width: number;
  height: number;
  radius: number;
  center: number;
}

/** A column centred in its slot, 62 % of it, between 2 and 24 px wide. */
export function column(index: number, count: number, value: number, top: number, plotWidth: number, plotHeight: number): Column {
  const slot = plotWidth / Math.max(1, count);
  const width = Math.min(24, Math.max(2, slot * 0.62));
  const center = CHART_MARGIN.left + slot * index + slot / 2;
  const height = top > 0 ? (Math.max(0, value) / top) * plotHeight : 0;
  return { x: center - width / 2, width, height, radius: Math.min(4, width / 2, height), center };
}

/** The tooltip's centre: above the slot, but at least 80 px inside either edge. */
export function tooltipCenter(center: number, width: number): number {
  if (width <= 160) return width / 2;
  return Math.min(width - 80, Math.max(80, center));
}

/** A column's outline with its top corners rounded. */
export function columnPath(c: Column, baseY: number): string {
  const { x, width: w, height: h, radius: r } = c;
  const top = baseY - h;
  return [
    `M${x},${baseY}`,
    `V${top + r}`,
    `Q${x},${top} ${x + r},${top}`,
    `H${x + w - r}`,
    `Q${x + w},${top} ${x + w},${top + r}`,
    `V${baseY}`,
    "Z",
  ].join(" ");
}
