import { useState, type ReactNode } from "react";
import { Link, useNavigate, useParams } from "@/lib/router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "@/components/ui/toast";
import { ArrowLeft, Plus } from "lucide-react";
import "../products.css";
import { ListError, PlaceholderRows, SearchField } from "@/components/ListParts";
import { PageHeader } from "@/components/PageHeader";
import { Pagination } from "@/components/Pagination";
import { Badge } from "@/components/ui/badge";
import { Button } from "@/components/ui/button";
import { Skeleton } from "@/components/ui/skeleton";
import { ChoiceSelect } from "@/components/ChoiceSelect";
import { Table, TableBody, TableCell, TableHead, TableHeader, TableRow } from "@/components/ui/table";
import { useT } from "@/lib/i18n";
import { isApiError } from "@/lib/api/errors";
import { usePermission } from "@/lib/session";
import { formatMoney } from "@/utils/money";
import { normalizeScannedCode } from "@/utils/scanner";
import { useScanner } from "@/utils/use-scanner";
import { pathId } from "@/utils/ids";
import { usePaging } from "@/utils/use-paging";
import { categoriesQuery } from "../api/categories";
import { productsQuery } from "../api/products";
import { productQuery } from "../api/product";
import { lookupCode } from "../api/lookup";
import { saveProduct } from "../api/save-product";
import { activeVariants, categoryChoices, newProductForm, priceRange, productBody, productForm, type ProductForm } from "../form";
import type { Product } from "../types";
import { ProductFormView } from "./ProductFormView";

const SIZES = [25, 50, 100];
const list = <T,>(v: T[] | null | undefined): T[] => (Array.isArray(v) ? v : []);
const productPath = (id: string) => `/admin/products/${encodeURIComponent(id)}`;

export function ProductsList() {
  const t = useT();
  const can = usePermission();
  const navigate = useNavigate();
  const [search, setSearch] = useState("");
  const [category, setCategory] = useState("all");
  const paging = usePaging();
  const { page, pageSize } = paging;
  const q = useQuery(productsQuery({ search, category, page, pageSize }));
  const cats = useQuery(categoriesQuery);
  const rows = list(q.data?.items).filter((p) => p && typeof p.id === "string");
  const total = typeof q.data?.total === "number" ? q.data.total : 0;

  useScanner((raw) => {
    const code = normalizeScannedCode(raw);
    if (code === "") return;
    lookupCode(code).then(
      (hit) => {
        const id = pathId(hit?.product_id);
        if (id) navigate(productPath(id));
        else toast.error(t.desktop.unknownCode(code));
      },
      (e: unknown) => {
        // Only a "not found" answer means the code is unknown; anything else says what went wrong.
        if (isApiError(e) && e.status === 404) toast.error(t.desktop.unknownCode(code));
        else toast.error(isApiError(e) ? e.message : t.common.error);
      },
    );
  });

  const units = t.units as Record<string, string>;
  const kinds = t.kinds as Record<string, string>;
  return (
    <div>
      <PageHeader
        title={t.products.title}
        description={q.data ? t.products.count(total) : undefined}
        actions={
          can("catalog.write") ? (
            <Button asChild>
              <Link to="/admin/products/new">
                <Plus size={16} aria-hidden />
                {t.products.add}
              </Link>
            </Button>
          ) : undefined
        }
      />
      <div className="bo-filters">
        <SearchField
          value={search}
          placeholder={t.products.searchPlaceholder}
          onChange={(text) => {
            setSearch(text);
            paging.restart();
          }}
        />
        <ChoiceSelect
          label={t.products.category}
          value={category}
          onChange={(v) => {
            setCategory(v);
            paging.restart();
          }}
          choices={[{ value: "all", label: t.products.allCategories }, ...categoryChoices(cats.data)]}
        />
      </div>
      {q.isError && !q.data && <ListError error={q.error} onRetry={() => void q.refetch()} />}
      <div className="table-wrap">
        <Table>
          <TableHeader>
            <TableRow>
              <TableHead>{t.products.name}</TableHead>
              <TableHead>{t.products.category}</TableHead>
              <TableHead>{t.products.type}</TableHead>
              <TableHead className="bo-num">{t.products.price}</TableHead>
              <TableHead>{t.products.status}</TableHead>
            </TableRow>
          </TableHeader>
          <TableBody>
            {q.isPending
              ? <PlaceholderRows cols={5} rows={8} />
              : rows.map((p) => (
                  <TableRow key={p.id} className="bo-row-link" onClick={() => navigate(productPath(p.id))}>
                    <TableCell>
                      <Link to={productPath(p.id)} onClick={(e) => e.stopPropagation()}>
                        {p.name ?? ""}
                      </Link>
                      <div className="muted small">
                        {t.products.variantsLine(activeVariants(p).length, units[p.unit ?? ""] ?? p.unit ?? "")}
                        {p.track_stock ? t.products.tracked : ""}
                      </div>
                    </TableCell>
                    <TableCell>{p.category_name || t.common.none}</TableCell>
                    <TableCell>{kinds[p.kind ?? ""] ?? p.kind ?? ""}</TableCell>
                    <TableCell className="bo-num">
                      <PriceText product={p} none={t.common.none} />
                    </TableCell>
                    <TableCell>
                      <Badge variant={p.is_active === false ? "outline" : "secondary"}>
                        {p.is_active === false ? t.products.inactive : t.products.active}
                      </Badge>
                    </TableCell>
                  </TableRow>
                ))}
          </TableBody>
        </Table>
        {!q.isPending && !q.isError && rows.length === 0 && (
          <div className="bo-empty">
            <p className="strong">{t.products.empty}</p>
            <p className="muted small">{t.products.emptyHint}</p>
          </div>
        )}
      </div>
      <Pagination {...paging.pager} total={total} sizes={SIZES} />
    </div>
  );
}

function PriceText({ product, none }: { product: Product; none: string }) {
  const r = priceRange(product);
  if (!r) return <>{none}</>;
  if (r[0] === r[1]) return <>{formatMoney(r[0])}</>;
  return (
    <>
      {formatMoney(r[0])} <span className="muted">– {formatMoney(r[1])}</span>
    </>
  );
}

export function ProductEdit() {
  const t = useT();
  const params = useParams();
  const raw = params.productId;
  const isNew = raw === undefined || raw === "new";
  const productId = isNew ? null : pathId(raw);
  const q = useQuery({ ...productQuery(productId ?? ""), enabled: productId !== null });
  const back = (
    <Link to="/admin/products" className="bo-back small">
      <ArrowLeft size={14} aria-hidden />
      {t.products.title}
    </Link>
  );
  let body: ReactNode;
  if (isNew) body = <Editor key="new" productId={null} initial={null} />;
  else if (productId === null || q.isError) body = <p role="alert" className="bo-empty">{t.products.notFound}</p>;
  else if (!q.data) {
    body = (
      <div className="stack">
        <Skeleton className="bo-placeholder" />
        <Skeleton className="bo-placeholder" />
      </div>
    );
  } else body = <Editor key={productId} productId={productId} initial={q.data} />;
  return (
    <div>
      {back}
      {body}
    </div>
  );
}

function Editor({ productId, initial }: { productId: string | null; initial: Product | null }) {
  const t = useT();
  const can = usePermission();
  const qc = useQueryClient();
  const navigate = useNavigate();
  const [form, setForm] = useState<ProductForm>(() => (initial ? productForm(initial) : newProductForm()));
  // The editor is keyed by the route's product id, so another product (or "new") starts a new form.
  const [current, setCurrent] = useState<Product | null>(initial);
  const [error, setError] = useState<string | null>(null);
  const save = useMutation({
    mutationFn: (f: ProductForm) => saveProduct(productId, productBody(f)),
    onSuccess: (saved) => {
      setError(null);
      toast.success(t.common.saved);
      void qc.invalidateQueries({ queryKey: ["products"] });
      void qc.invalidateQueries({ queryKey: ["pos-catalog"] });
      if (saved && typeof saved.id === "string") {
        qc.setQueryData(["product", saved.id], saved);
        setCurrent(saved);
        // The form goes on from what the server stored: a variant it just made is sent again with its id, not as another new one.
        setForm(productForm(saved));
        if (productId === null) navigate(productPath(saved.id), { replace: true });
      }
    },
    onError: (e) => setError(isApiError(e) && e.message ? e.message : t.products.saveFailed),
  });
  const title = productId === null ? t.products.add : current?.name || t.products.product;
  return (
    <ProductFormView
      title={title}
      form={form}
      onChange={setForm}
      original={current}
      writable={can("catalog.write")}
      saving={save.isPending}
      error={error}
      onSave={() => save.mutate(form)}
    />
  );
}
