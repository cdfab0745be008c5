import { useT } from "@/lib/i18n";

export default function Inventory() {
  const t = useT();
  return <h2 className="screen-title">{t.inventory.title}</h2>;
}
