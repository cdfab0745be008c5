import { ChevronLeft, ChevronRight, ChevronsLeft, ChevronsRight } from "lucide-react";
import { Button } from "./ui/button";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "./ui/select";
import "./back-office.css";
import { useT } from "@/lib/i18n";
import { groupDigits } from "@/utils/money";
import { pagerView } from "@/utils/pagination";
import { cn } from "@/utils/cn";

export interface PaginationProps {
  /** The current page, counted from 0. */
  page: number;
  pageSize: number;
  /** Items of the whole list. */
  total: number;
  onPage: (page: number) => void;
  onPageSize?: (size: number) => void;
  sizes?: number[];
}

const DEFAULT_SIZES = [25, 50, 100];

/** The page switcher under a long list; the owner keeps the page and reloads. */
export function Pagination({ page, pageSize, total, onPage, onPageSize, sizes = DEFAULT_SIZES }: PaginationProps) {
  const t = useT();
  if (!(total > 0)) return null;
  const v = pagerView(page, pageSize, total);
  const onFirst = v.current === 0;
  const onLast = v.current === v.pages - 1;
  const step = (label: string, Icon: typeof ChevronLeft, disabled: boolean, target: number) => (
    <Button key={label} variant="ghost" size="icon-sm" aria-label={label} disabled={disabled} onClick={() => onPage(target)}>
      <Icon size={16} aria-hidden />
    </Button>
  );
  return (
    <div className="pagination">
      <p className="pagination-status muted small" aria-live="polite">
        {t.common.pageOf(groupDigits(v.first), groupDigits(v.last), groupDigits(total))}
      </p>
      {onPageSize && (
        <div className="pagination-size row gap small">
          <span className="muted" aria-hidden>
            {t.common.perPage}
          </span>
          <Select value={String(pageSize)} onValueChange={(s) => onPageSize(Number(s))}>
            <SelectTrigger size="sm" aria-label={t.common.perPage} className="pagination-size-trigger">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {sizes.map((s) => (
                <SelectItem key={s} value={String(s)}>
                  {s}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
      )}
      {v.pages > 1 && (
        <nav className="pagination-buttons row" aria-label={t.common.pagination}>
          {step(t.common.firstPage, ChevronsLeft, onFirst, 0)}
          {step(t.common.prevPage, ChevronLeft, onFirst, v.current - 1)}
          {v.items.map((item) =>
            item.kind === "gap" ? (
              <span key={item.key} className="pagination-gap muted" aria-hidden>
                …
              </span>
            ) : (
              <Button
                key={item.page}
                variant={item.page === v.current ? "outline" : "ghost"}
                size="sm"
                className={cn("pagination-page", item.page === v.current && "pagination-current")}
                aria-label={t.common.pageN(item.page + 1)}
                aria-current={item.page === v.current ? "page" : undefined}
                onClick={() => onPage(item.page)}
              >
                {item.page + 1}
              </Button>
            ),
          )}
          {step(t.common.nextPage, ChevronRight, onLast, v.current + 1)}
          {step(t.common.lastPage, ChevronsRight, onLast, v.pages - 1)}
        </nav>
      )}
    </div>
  );
}
