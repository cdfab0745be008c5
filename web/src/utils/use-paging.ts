import { useState } from "react";

/** A list's page and page size; a new page size, like any new filter (`restart`), goes back to the first page. */
export function usePaging(initialSize = 50) {
  const [page, setPage] = useState(0);
  const [pageSize, setPageSize] = useState(initialSize);
  return {
    page,
    pageSize,
    restart: () => setPage(0),
    /** The pager's own props, but for the total. */
    pager: {
      page,
      pageSize,
      onPage: setPage,
      onPageSize: (size: number) => {
        setPageSize(size);
        setPage(0);
      },
    },
  };
}
