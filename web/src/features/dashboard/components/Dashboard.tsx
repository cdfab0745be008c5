import { useT } from "@/lib/i18n";

export default function Dashboard() {
  const t = useT();
  return <h2 className="screen-title">{t.dashboard.title}</h2>;
}
