import { ScreenFrame } from "@/components/ScreenFrame";
import { useT } from "@/lib/i18n";

export default function PosPage() {
  const t = useT();
  return <ScreenFrame title={t.pos.cart} />;
}
