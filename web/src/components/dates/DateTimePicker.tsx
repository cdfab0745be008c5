import { Clock } from "lucide-react";
import { DatePicker } from "./DatePicker";
import { useT } from "@/lib/i18n";
import { splitDateTime, timeChoices } from "@/utils/date-picking";

export interface DateTimePickerProps {
  /** The empty text or YYYY-MM-DDTHH:MM. */
  value: string;
  onChange: (text: string) => void;
  today: string;
  minDate?: string;
  stepMinutes?: number;
  id?: string;
}

/** A date and a time of day; the time is offered in steps and keeps an odd time it was given. */
export function DateTimePicker({ value, onChange, today, minDate, stepMinutes = 15, id }: DateTimePickerProps) {
  const t = useT();
  const { date, time } = splitDateTime(value);
  const times = timeChoices(stepMinutes, time || null);
  return (
    <div className="datetime row gap">
      <DatePicker
        id={id}
        value={date}
        today={today}
        min={minDate}
        onChange={(d) => onChange(`${d}T${time || "12:00"}`)}
      />
      <label className="datetime-time row gap">
        <Clock size={16} aria-hidden className="muted" />
        <span className="sr-only">{t.dates.pickTime}</span>
        <select
          className="input datetime-select"
          aria-label={t.dates.pickTime}
          value={time}
          disabled={!date}
          onChange={(e) => e.target.value && onChange(`${date}T${e.target.value}`)}
        >
          {!time && <option value="">--:--</option>}
          {times.map((x) => (
            <option key={x} value={x}>
              {x}
            </option>
          ))}
        </select>
      </label>
    </div>
  );
}
