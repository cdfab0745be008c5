import { Search } from "lucide-react";
import "./back-office.css";
import { Button } from "./ui/button";
import { Input } from "./ui/input";
import { Skeleton } from "./ui/skeleton";
import { TableCell, TableRow } from "./ui/table";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";

/** A list that could not be loaded: the server's message (else "Xatolik") and a retry. */
export function ListError({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  const t = useT();
  return (
    <div role="alert" className="warning-box row gap">
      <span>{isApiError(error) && error.message ? error.message : t.common.error}</span>
      <Button size="sm" variant="outline" onClick={onRetry}>
        {t.common.retry}
      </Button>
    </div>
  );
}

/** Grey rows standing in for a table's first load. */
export function PlaceholderRows({ cols, rows }: { cols: number; rows: number }) {
  return (
    <>
      {Array.from({ length: rows }, (_, i) => (
        <TableRow key={i}>
          <TableCell colSpan={cols}>
            <Skeleton className="bo-cell-skeleton" />
          </TableCell>
        </TableRow>
      ))}
    </>
  );
}

/** A list's search field with the magnifier, labelled "Qidiruv". */
export function SearchField({ value, onChange, placeholder }: { value: string; onChange: (text: string) => void; placeholder: string }) {
  const t = useT();
  return (
    <div className="bo-search">
      <Search size={16} aria-hidden className="muted" />
      <Input type="search" aria-label={t.common.search} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}
