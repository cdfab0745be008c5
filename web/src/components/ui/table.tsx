import type { HTMLAttributes, TdHTMLAttributes, ThHTMLAttributes } from "react";
import { cn } from "@/utils/cn";

export const Table = ({ className, ...p }: HTMLAttributes<HTMLTableElement>) => (
  <div className="table-wrap">
    <table className={cn("table", className)} {...p} />
  </div>
);
export const TableHeader = (p: HTMLAttributes<HTMLTableSectionElement>) => <thead {...p} />;
export const TableBody = (p: HTMLAttributes<HTMLTableSectionElement>) => <tbody {...p} />;
export const TableRow = (p: HTMLAttributes<HTMLTableRowElement>) => <tr {...p} />;
export const TableHead = (p: ThHTMLAttributes<HTMLTableCellElement>) => <th {...p} />;
export const TableCell = (p: TdHTMLAttributes<HTMLTableCellElement>) => <td {...p} />;
