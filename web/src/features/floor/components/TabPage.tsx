import { useParams } from "@/lib/router";
import { ScreenFrame } from "@/components/ScreenFrame";
import { useT } from "@/lib/i18n";

export default function TabPage() {
  const t = useT();
  const { orderId } = useParams();
  return <ScreenFrame title={`${t.floor.tab} ${orderId ?? ""}`} />;
}
