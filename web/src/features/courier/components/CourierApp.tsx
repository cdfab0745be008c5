import { ScreenFrame } from "@/components/ScreenFrame";
import { useT } from "@/lib/i18n";

export default function CourierApp() {
  const t = useT();
  return <ScreenFrame title={t.roles.courier} />;
}
