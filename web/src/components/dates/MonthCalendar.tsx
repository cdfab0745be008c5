import { useEffect, useRef, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useT } from "@/lib/i18n";
import { addMonths, calendarGrid, formatDmy, monthStart } from "@/utils/dates";
import { followFocus, moveFocus, yearChoices } from "@/utils/date-picking";
import { cn } from "@/utils/cn";

export type RangeEdge = "start" | "end" | "both" | null;

export interface MonthCalendarProps {
  /** The first day of the first shown month. */
  month: string;
  /** Months shown side by side. */
  months?: number;
  focused: string;
  today: string;
  min?: string;
  max?: string;
  onMonth: (month: string) => void;
  onFocusDate: (date: string) => void;
  onPick: (date: string) => void;
  onHover?: (date: string | null) => void;
  isSelected: (date: string) => boolean;
  inRange?: (date: string) => boolean;
  rangeEdge?: (date: string) => RangeEdge;
}

const y = (date: string) => Number(date.slice(0, 4));
const m = (date: string) => Number(date.slice(5, 7));
const make = (year: number, month: number) => `${String(year).padStart(4, "0")}-${String(month).padStart(2, "0")}-01`;

/** The calendar the three pickers share: one or more months, driven by the keyboard from the focused day. */
export function MonthCalendar(props: MonthCalendarProps) {
  const { month, months = 1, focused, today, min, max, onMonth, onFocusDate, onPick, onHover } = props;
  const t = useT();
  const root = useRef<HTMLDivElement>(null);
  const moved = useRef(false);
  const first = monthStart(month);

  // The focused day takes the keyboard focus whenever the keyboard moved it, not on opening.
  useEffect(() => {
    if (!moved.current) return;
    moved.current = false;
    root.current?.querySelector<HTMLButtonElement>(`[data-date="${focused}"]`)?.focus();
  }, [focused, first]);

  const disabled = (date: string) => (min !== undefined && date < min) || (max !== undefined && date > max);

  function onKey(e: KeyboardEvent<HTMLButtonElement>, date: string) {
    const next = moveFocus(date, e.key);
    if (next === null) return;
    e.preventDefault();
    moved.current = true;
    const nextFirst = followFocus(first, months, next);
    if (nextFirst !== first) onMonth(nextFirst);
    onFocusDate(next);
  }

  const years = yearChoices(today, y(first), min, max);
  // Some day must stay in the tab order when the focused one is scrolled out of view.
  const lastShown = addMonths(first, months - 1).slice(0, 7);
  const tabDate = focused.slice(0, 7) >= first.slice(0, 7) && focused.slice(0, 7) <= lastShown ? focused : first;
  return (
    <div className="calendar" ref={root} onMouseLeave={() => onHover?.(null)}>
      <div className="calendar-months">
        {Array.from({ length: months }, (_, i) => {
          const shown = addMonths(first, i);
          const grid = calendarGrid(shown);
          const inMonth = shown.slice(0, 7);
          return (
            <div key={shown} className="calendar-month">
              <div className="calendar-title row">
                {i === 0 ? (
                  <Button label={t.dates.prevMonth} onClick={() => onMonth(addMonths(first, -1))} icon="prev" />
                ) : (
                  <span className="calendar-nav-space" />
                )}
                {i === 0 ? (
                  <span className="calendar-selects row gap">
                    <select
                      className="calendar-select"
                      aria-label={t.dates.month}
                      value={m(shown)}
                      onChange={(e) => onMonth(make(y(shown), Number(e.target.value)))}
                    >
                      {t.dates.months.map((name, k) => (
                        <option key={name} value={k + 1}>
                          {name}
                        </option>
                      ))}
                    </select>
                    <select
                      className="calendar-select"
                      aria-label={t.dates.year}
                      value={y(shown)}
                      onChange={(e) => onMonth(make(Number(e.target.value), m(shown)))}
                    >
                      {years.map((year) => (
                        <option key={year} value={year}>
                          {year}
                        </option>
                      ))}
                    </select>
                  </span>
                ) : (
                  <span className="calendar-caption">
                    {t.dates.months[m(shown) - 1]} {y(shown)}
                  </span>
                )}
                {i === months - 1 ? (
                  <Button label={t.dates.nextMonth} onClick={() => onMonth(addMonths(first, 1))} icon="next" />
                ) : (
                  <span className="calendar-nav-space" />
                )}
              </div>
              <div className="calendar-grid">
                {t.dates.weekdays.map((w) => (
                  <span key={w} className="calendar-weekday muted" aria-hidden>
                    {w}
                  </span>
                ))}
                {grid.map((date) => {
                  if (date.slice(0, 7) !== inMonth) return <span key={date} className="calendar-blank" />;
                  const off = disabled(date);
                  const edge = props.rangeEdge?.(date) ?? null;
                  return (
                    <button
                      key={date}
                      type="button"
                      data-date={date}
                      className={cn(
                        "calendar-day",
                        date === today && "calendar-today",
                        props.isSelected(date) && "calendar-selected",
                        props.inRange?.(date) && "calendar-in-range",
                        (edge === "start" || edge === "both") && "calendar-range-start",
                        (edge === "end" || edge === "both") && "calendar-range-end",
                      )}
                      aria-label={formatDmy(date)}
                      aria-pressed={props.isSelected(date)}
                      aria-disabled={off || undefined}
                      aria-current={date === today ? "date" : undefined}
                      tabIndex={date === tabDate ? 0 : -1}
                      onKeyDown={(e) => onKey(e, date)}
                      onMouseEnter={() => onHover?.(date)}
                      onFocus={() => date !== focused && onFocusDate(date)}
                      onClick={() => {
                        if (!off) onPick(date);
                      }}
                    >
                      {Number(date.slice(8))}
                    </button>
                  );
                })}
              </div>
            </div>
          );
        })}
      </div>
    </div>
  );
}

function Button({ label, onClick, icon }: { label: string; onClick: () => void; icon: "prev" | "next" }) {
  return (
    <button type="button" className="btn btn-ghost btn-size-icon-sm calendar-nav" aria-label={label} onClick={onClick}>
      {icon === "prev" ? <ChevronLeft size={16} aria-hidden /> : <ChevronRight size={16} aria-hidden />}
    </button>
  );
}
