/*
 * A scrolling grid of equal tiles that draws only the rows in view (and two on either side):
 * a catalog of 40,000 items costs the page what a screenful costs. Columns fill the width
 * as `repeat(auto-fill, minmax(min, 1fr))` would; every row has the same height.
 */
import { Fragment, memo, useCallback, useLayoutEffect, useRef, useState, type ReactNode } from "react";

export interface VirtualGridProps<T> {
  items: readonly T[];
  itemKey: (item: T) => string;
  /** Keep its identity while the tiles stay the same: a tile whose item did not change is then not drawn again. */
  renderItem: (item: T) => ReactNode;
  /** The narrowest column, a row's height and the gap between tiles, in rem. */
  minColumnRem: number;
  rowRem: number;
  gapRem: number;
  /** When it changes, the list starts again at its top (another search or category). */
  resetKey?: string;
  className: string;
}

const OVERSCAN_ROWS = 2;

interface View {
  width: number;
  height: number;
  firstRow: number;
  rem: number;
}

function remPx(): number {
  const px = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return Number.isFinite(px) && px > 0 ? px : 16;
}

function VirtualGridImpl<T>(props: VirtualGridProps<T>) {
  const { items, itemKey, renderItem, minColumnRem, rowRem, gapRem, resetKey } = props;
  const ref = useRef<HTMLDivElement>(null);
  const [view, setView] = useState<View>({ width: 0, height: 0, firstRow: 0, rem: 16 });

  // Scrolling within a row changes nothing, so it draws nothing.
  const measure = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    const rem = remPx();
    const next = { width: el.clientWidth, height: el.clientHeight, firstRow: Math.floor(el.scrollTop / (rowRem * rem)), rem };
    setView((v) =>
      v.width === next.width && v.height === next.height && v.firstRow === next.firstRow && v.rem === next.rem ? v : next,
    );
  }, [rowRem]);

  useLayoutEffect(() => {
    measure();
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  useLayoutEffect(() => {
    if (ref.current) ref.current.scrollTop = 0;
  }, [resetKey]);

  const rowPx = rowRem * view.rem;
  const gapPx = gapRem * view.rem;
  const columns = Math.max(1, Math.floor((view.width + gapPx) / (minColumnRem * view.rem + gapPx)));
  const rows = Math.ceil(items.length / columns);
  const first = Math.max(0, Math.min(view.firstRow, rows) - OVERSCAN_ROWS);
  const last = Math.min(rows, view.firstRow + Math.ceil(view.height / rowPx) + 1 + OVERSCAN_ROWS);
  const shown = items.slice(first * columns, last * columns);

  return (
    <div ref={ref} className={"vgrid " + props.className} onScroll={measure}>
      <div className="vgrid-space" style={{ height: Math.max(0, rows * rowPx - gapPx) }}>
        <div
          className="vgrid-rows"
          style={{
            transform: `translateY(${first * rowPx}px)`,
            gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
            gridAutoRows: `${rowPx - gapPx}px`,
            gap: `${gapPx}px`,
          }}
        >
          {shown.map((item) => (
            <Fragment key={itemKey(item)}>{renderItem(item)}</Fragment>
          ))}
        </div>
      </div>
    </div>
  );
}

export const VirtualGrid = memo(VirtualGridImpl) as typeof VirtualGridImpl;
