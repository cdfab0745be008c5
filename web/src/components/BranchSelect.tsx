import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./ui/select";
import { useT } from "@/lib/i18n";
import type { Branch } from "@/lib/session";

export interface BranchSelectProps {
  value: string;
  onChange: (value: string) => void;
  branches: readonly Pick<Branch, "id" | "name">[];
  /** Offers "all" first, shown with this text, for filters over every branch. */
  allLabel?: string;
  size?: "default" | "sm";
  className?: string;
}

/** A select of branches by name, labelled "Filial". */
export function BranchSelect({ value, onChange, branches, allLabel, size, className }: BranchSelectProps) {
  const t = useT();
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger size={size} className={className} aria-label={t.common.branch}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        {allLabel !== undefined && <SelectItem value="all">{allLabel}</SelectItem>}
        {branches.map((b) => (
          <SelectItem key={b.id} value={b.id}>
            {b.name}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}
