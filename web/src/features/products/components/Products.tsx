import { useParams } from "react-router";
import { useT } from "@/lib/i18n";

export function ProductsList() {
  const t = useT();
  return <h2 className="screen-title">{t.products.title}</h2>;
}

export function ProductEdit() {
  const t = useT();
  const { productId } = useParams();
  return <h2 className="screen-title">{`${t.products.product} ${productId ?? ""}`}</h2>;
}
