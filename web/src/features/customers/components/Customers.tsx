import { useParams } from "react-router";
import { useT } from "@/lib/i18n";

export function CustomersList() {
  const t = useT();
  return <h2 className="screen-title">{t.customers.title}</h2>;
}

export function CustomerDetail() {
  const t = useT();
  const { customerId } = useParams();
  return <h2 className="screen-title">{`${t.customers.customer} ${customerId ?? ""}`}</h2>;
}
