import { useLayoutEffect, useRef, useState } from "react";
import { axisTicks, CHART_MARGIN, column, columnPath, labelStep, tooltipCenter } from "../chart";

export interface ChartDatum {
  key: string;
  /** Shown under the column. */
  label: string;
  value: number;
  /** A title and detail lines. */
  tooltip: string[];
}

export interface ColumnChartProps {
  data: ChartDatum[];
  height?: number;
  formatTick: (value: number) => string;
  ariaLabel: string;
  color?: string;
}

/** Measures the container whenever it resizes; null until the first measurement. */
function useWidth() {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth(Math.max(200, Math.floor(el.getBoundingClientRect().width)));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return [ref, width] as const;
}

/** A bar chart drawn as vector graphics, with a tooltip for the pointed or focused column. */
export function ColumnChart({ data, height = 240, formatTick, ariaLabel, color = "var(--series-1)" }: ColumnChartProps) {
  const [ref, width] = useWidth();
  const [active, setActive] = useState<number | null>(null);
  const box = (
    <div ref={ref} className="column-chart" style={{ height }} onMouseLeave={() => setActive(null)}>
      {width !== null && draw(width)}
    </div>
  );
  return box;

  function draw(w: number) {
    const plotW = w - CHART_MARGIN.left - CHART_MARGIN.right;
    const plotH = height - CHART_MARGIN.top - CHART_MARGIN.bottom;
    const baseY = CHART_MARGIN.top + plotH;
    const max = data.reduce((m, d) => Math.max(m, Number.isFinite(d.value) ? d.value : 0), 0);
    const { ticks, top } = axisTicks(max);
    const every = labelStep(data.length, plotW);
    const slot = plotW / Math.max(1, data.length);
    const cols = data.map((d, i) => column(i, data.length, d.value, top, plotW, plotH));
    const shown = active !== null && active < data.length ? active : null;
    return (
      <>
        <svg width={w} height={height} role="group" aria-label={ariaLabel} className="column-chart-svg">
          {ticks.map((tick) => {
            const yy = baseY - (tick / top) * plotH;
            return (
              <g key={tick} aria-hidden>
                <line x1={CHART_MARGIN.left} x2={w - CHART_MARGIN.right} y1={yy} y2={yy} stroke="var(--chart-grid)" />
                <text x={CHART_MARGIN.left - 8} y={yy} dy="0.32em" textAnchor="end" fontSize={11} fill="var(--chart-text)">
                  {formatTick(tick)}
                </text>
              </g>
            );
          })}
          {cols.map((c, i) =>
            c.height > 0 ? (
              <path
                key={data[i].key}
                d={columnPath(c, baseY)}
                fill={color}
                opacity={shown === null || shown === i ? 1 : 0.45}
                aria-hidden
              />
            ) : null,
          )}
          {data.map((d, i) =>
            i % every === 0 ? (
              <text
                key={d.key}
                x={cols[i].center}
                y={height - 8}
                textAnchor="middle"
                fontSize={11}
                fill="var(--chart-text)"
                aria-hidden
              >
                {d.label}
              </text>
            ) : null,
          )}
          {data.map((d, i) => (
            <rect
              key={d.key}
              className="column-chart-target"
              x={CHART_MARGIN.left + slot * i}
              y={CHART_MARGIN.top}
              width={slot}
              height={plotH}
              fill="transparent"
              tabIndex={0}
              role="img"
              aria-label={d.tooltip.join(", ")}
              onMouseEnter={() => setActive(i)}
              onFocus={() => setActive(i)}
              onBlur={() => setActive((a) => (a === i ? null : a))}
            />
          ))}
        </svg>
        {shown !== null && (
          <div
            role="tooltip"
            className="column-chart-tooltip"
            style={{ left: tooltipCenter(cols[shown].center, w), top: Math.max(0, baseY - cols[shown].height - 6) }}
          >
            <div className="column-chart-tooltip-title">{data[shown].tooltip[0]}</div>
            {data[shown].tooltip.slice(1).map((line, k) => (
              <div key={k} className="muted">
                {line}
              </div>
            ))}
          </div>
        )}
      </>
    );
  }
}
