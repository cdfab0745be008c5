import { useState, type KeyboardEvent } from "react";
import { Calendar } from "lucide-react";
import "../back-office.css";
import { Button } from "../ui/button";
import { Input } from "../ui/input";
import { Popover } from "../ui/popover";
import { MonthCalendar } from "./MonthCalendar";
import { useT } from "@/lib/i18n";
import { formatDmy, monthStart, parseDmy } from "@/utils/dates";
import { cn } from "@/utils/cn";

export interface DatePickerProps {
  /** A date, or the empty text for none. */
  value: string;
  onChange: (date: string) => void;
  today: string;
  min?: string;
  max?: string;
  id?: string;
  placeholder?: string;
  required?: boolean;
  disabled?: boolean;
}

const within = (date: string, min?: string, max?: string) =>
  (min === undefined || date >= min) && (max === undefined || date <= max);

/** One date: typed, picked in the calendar, or today. */
export function DatePicker({ value, onChange, today, min, max, id, placeholder, required, disabled }: DatePickerProps) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const [focused, setFocused] = useState(value || today);
  const [first, setFirst] = useState(monthStart(value || today));
  const [typed, setTyped] = useState("");

  function openPicker(isOpen: boolean) {
    if (isOpen) {
      const start = value || today;
      setFocused(start);
      setFirst(monthStart(start));
      setTyped("");
    }
    setOpen(isOpen);
  }

  function pick(date: string) {
    onChange(date);
    setOpen(false);
  }

  const typedDate = parseDmy(typed);
  const typedOk = typedDate !== null && within(typedDate, min, max);
  // Enter reads the typed date and goes no further: the picker may sit inside a form it must not send.
  function enterTyped(e: KeyboardEvent<HTMLInputElement>) {
    if (e.key !== "Enter") return;
    e.preventDefault();
    e.stopPropagation();
    if (typedDate !== null && typedOk) pick(typedDate);
  }

  return (
    <Popover
      open={open}
      onOpenChange={openPicker}
      label={t.dates.pickDate}
      trigger={
        <Button
          id={id}
          variant="outline"
          className={cn("picker-trigger", required && "picker-required")}
          aria-required={required || undefined}
          aria-expanded={open}
          disabled={disabled}
          onClick={() => openPicker(!open)}
        >
          <Calendar size={16} aria-hidden />
          <span className={cn(!value && "muted")}>{value ? formatDmy(value) : (placeholder ?? t.dates.pickDate)}</span>
        </Button>
      }
    >
      <div className="date-body stack">
        <label className="field">
          <span className="label">{t.dates.typeDate}</span>
          <Input
            value={typed}
            placeholder={t.dates.typePlaceholder}
            aria-invalid={(typed.trim() !== "" && !typedOk) || undefined}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={enterTyped}
          />
        </label>
        <MonthCalendar
          month={first}
          focused={focused}
          today={today}
          min={min}
          max={max}
          onMonth={setFirst}
          onFocusDate={setFocused}
          onPick={pick}
          isSelected={(date) => date === value}
        />
        {within(today, min, max) && (
          <Button variant="outline" size="sm" onClick={() => pick(today)}>
            {t.dates.today}
          </Button>
        )}
      </div>
    </Popover>
  );
}
