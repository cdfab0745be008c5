import { PageHeader } from "@/components/PageHeader";
import { useT } from "@/lib/i18n";

export default function Dashboard() {
  const t = useT();
  return <PageHeader title={t.dashboard.title} />;
}
