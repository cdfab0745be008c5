import { ScreenFrame } from "@/components/ScreenFrame";
import { useT } from "@/lib/i18n";

export default function FloorPage() {
  const t = useT();
  return <ScreenFrame title={t.floor.title} />;
}
