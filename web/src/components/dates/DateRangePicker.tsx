import { useState, type KeyboardEvent } from "react";
import { Calendar } from "lucide-react";
import "../back-office.css";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { Popover } from "../ui/popover";
import { MonthCalendar } from "./MonthCalendar";
import { useT } from "@/lib/i18n";
import { addMonths, formatDmy, matchPreset, monthStart, parseDmy, presetRange, type DateRange, type PresetName } from "@/utils/dates";
import {
  canApply, draftDays, openDraft, pickDay, shownRange, typedFrom, typedTo, type RangeDraft,
} from "@/utils/date-picking";
import { cn } from "@/utils/cn";

export const DEFAULT_RANGE_PRESETS: readonly PresetName[] = [
  "today", "yesterday", "7d", "30d", "90d", "thisMonth", "lastMonth", "6m", "12m", "thisYear", "lastYear",
];

export interface DateRangePickerProps {
  /** None stands for all dates. */
  value: DateRange | null;
  onChange: (range: DateRange) => void;
  /** The shop's current date. */
  today: string;
  presets?: readonly PresetName[];
  /** The latest date that can be picked; today by default. */
  max?: string;
  /** The longest range, both ends counted. */
  maxDays?: number;
  id?: string;
  emptyLabel?: string;
}

export const rangeText = (r: DateRange) => (r.from === r.to ? formatDmy(r.from) : `${formatDmy(r.from)} — ${formatDmy(r.to)}`);

function wideScreen(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia("(min-width: 768px)").matches;
}

/** The period filter of the reports: presets, typed ends and a calendar of one or two months. */
export function DateRangePicker({
  value, onChange, today, presets = DEFAULT_RANGE_PRESETS, max, maxDays = 3660, id, emptyLabel,
}: DateRangePickerProps) {
  const t = useT();
  const latest = max ?? today;
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState<RangeDraft>(() => openDraft(value, today));
  const [hovered, setHovered] = useState<string | null>(null);
  const [focused, setFocused] = useState(today);
  const [months, setMonths] = useState(1);
  const [first, setFirst] = useState(monthStart(today));
  const [fromText, setFromText] = useState("");
  const [toText, setToText] = useState("");
  const [fromBad, setFromBad] = useState(false);
  const [toBad, setToBad] = useState(false);

  /** Every change of the draft by other means rewrites both typed fields. */
  function setDraftAndFields(next: RangeDraft) {
    setDraft(next);
    setFromText(formatDmy(next.from));
    setToText(next.to ? formatDmy(next.to) : "");
    setFromBad(false);
    setToBad(false);
  }

  function openPicker(isOpen: boolean) {
    if (!isOpen) {
      setOpen(false);
      return;
    }
    const d = openDraft(value, today);
    const count = wideScreen() ? 2 : 1;
    const end = d.to ?? d.from;
    setDraftAndFields(d);
    setHovered(null);
    setFocused(end);
    setMonths(count);
    setFirst(addMonths(monthStart(end), -(count - 1)));
    setOpen(true);
  }

  function readFrom() {
    const text = fromText.trim();
    if (text === "" || text === formatDmy(draft.from)) return;
    const date = parseDmy(text);
    if (!date) {
      setFromBad(true);
      return;
    }
    const next = typedFrom(draft, date);
    setDraftAndFields(next);
    setFirst(monthStart(date));
    setFocused(date);
  }

  function readTo() {
    const text = toText.trim();
    if (text === "" || (draft.to !== null && text === formatDmy(draft.to))) return;
    const date = parseDmy(text);
    if (!date) {
      setToBad(true);
      return;
    }
    const next = typedTo(draft, date, latest);
    const end = date > latest ? latest : date;
    setDraftAndFields(next);
    setFirst(addMonths(monthStart(end), -(months - 1)));
    setFocused(end);
  }

  const shown = shownRange(draft, draft.to === null ? hovered : null);
  const days = draftDays(draft);
  const draftPreset = draft.to === null ? null : matchPreset({ from: draft.from, to: draft.to }, today, presets);
  const valuePreset = value ? matchPreset(value, today, presets) : null;
  const text = value ? rangeText(value) : (emptyLabel ?? t.common.allDates);
  const rangeLabel = t.dates.presets as Record<PresetName, string>;

  return (
    <Popover
      open={open}
      onOpenChange={openPicker}
      label={t.dates.pickRange}
      className="range-popover"
      trigger={
        <Button
          id={id}
          variant="outline"
          className="picker-trigger"
          aria-label={`${t.dates.pickRange}: ${text}`}
          aria-expanded={open}
          onClick={() => openPicker(!open)}
        >
          <Calendar size={16} aria-hidden />
          {valuePreset && <span className="picker-preset">{rangeLabel[valuePreset]}</span>}
          <span className={cn(!value && "muted")}>{text}</span>
        </Button>
      }
    >
      <div className="range-body">
        <div className="range-presets">
          {presets.map((p) => (
            <Button
              key={p}
              variant="ghost"
              size="sm"
              className={cn("range-preset", draftPreset === p && "range-preset-active")}
              aria-pressed={draftPreset === p}
              onClick={() => {
                onChange(presetRange(p, today));
                setOpen(false);
              }}
            >
              {rangeLabel[p]}
            </Button>
          ))}
        </div>
        <div className="range-main">
          <div className="range-fields">
            <TypedEnd
              label={t.dates.from}
              placeholder={t.dates.typePlaceholder}
              text={fromText}
              invalid={fromBad}
              onText={(v) => {
                setFromText(v);
                setFromBad(false);
              }}
              onRead={readFrom}
            />
            <TypedEnd
              label={t.dates.to}
              placeholder={t.dates.typePlaceholder}
              text={toText}
              invalid={toBad}
              onText={(v) => {
                setToText(v);
                setToBad(false);
              }}
              onRead={readTo}
            />
          </div>
          <MonthCalendar
            month={first}
            months={months}
            focused={focused}
            today={today}
            max={latest}
            onMonth={setFirst}
            onFocusDate={setFocused}
            onHover={setHovered}
            onPick={(date) => {
              setDraftAndFields(pickDay(draft, date));
              setFocused(date);
            }}
            isSelected={(date) => date === draft.from || date === draft.to}
            inRange={(date) => date >= shown.from && date <= shown.to}
            rangeEdge={(date) =>
              date === shown.from && date === shown.to ? "both" : date === shown.from ? "start" : date === shown.to ? "end" : null
            }
          />
          <p className="range-status small" aria-live="polite">
            {draft.to === null
              ? t.dates.pickEnd
              : `${formatDmy(draft.from)} — ${formatDmy(draft.to)} · ${t.dates.days(days ?? 0)}`}
          </p>
          <div className="range-actions row gap end">
            <Button variant="ghost" onClick={() => setOpen(false)}>
              {t.common.cancel}
            </Button>
            <Button
              disabled={!canApply(draft, maxDays)}
              onClick={() => {
                if (draft.to === null) return;
                onChange({ from: draft.from, to: draft.to });
                setOpen(false);
              }}
            >
              {t.common.apply}
            </Button>
          </div>
        </div>
      </div>
    </Popover>
  );
}

interface TypedEndProps {
  label: string;
  placeholder: string;
  text: string;
  invalid: boolean;
  onText: (text: string) => void;
  /** Reads the text into the draft: on leaving the field and on Enter. */
  onRead: () => void;
}

function TypedEnd({ label, placeholder, text, invalid, onText, onRead }: TypedEndProps) {
  return (
    <label className="field">
      <span className="label">{label}</span>
      <Input
        value={text}
        placeholder={placeholder}
        aria-invalid={invalid || undefined}
        onChange={(e) => onText(e.target.value)}
        onBlur={onRead}
        onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
          if (e.key === "Enter") {
            e.preventDefault();
            onRead();
          }
        }}
      />
    </label>
  );
}
