import { ScreenFrame } from "@/components/ScreenFrame";
import { useT } from "@/lib/i18n";

export default function DisplayPage() {
  const t = useT();
  return <ScreenFrame title={t.kitchen.queueScreen} />;
}
