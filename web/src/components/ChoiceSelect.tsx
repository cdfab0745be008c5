import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./ui/select";

export interface Choice {
  value: string;
  label: string;
}

/** A select of fixed choices, named for screen readers by `label`. */
export function ChoiceSelect({
  label, value, onChange, choices, disabled,
}: { label: string; value: string; onChange: (value: string) => void; choices: readonly Choice[]; disabled?: boolean }) {
  return (
    <Select value={value} onValueChange={onChange} disabled={disabled}>
      <SelectTrigger aria-label={label}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {choices.map((c) => (
          <SelectItem key={c.value} value={c.value}>
            {c.label}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
