import { useT } from "@/lib/i18n";

export default function Orders() {
  const t = useT();
  return <h2 className="screen-title">{t.orders.title}</h2>;
}
