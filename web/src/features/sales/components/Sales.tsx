import { useParams } from "react-router";
import { useT } from "@/lib/i18n";

export function SalesList() {
  const t = useT();
  return <h2 className="screen-title">{t.sales.title}</h2>;
}

export function SaleDetail() {
  const t = useT();
  const { orderId } = useParams();
  return <h2 className="screen-title">{`${t.sales.receipt} ${orderId ?? ""}`}</h2>;
}
