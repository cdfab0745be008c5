import { useT } from "@/lib/i18n";

export default function Staff() {
  const t = useT();
  return <h2 className="screen-title">{t.staff.title}</h2>;
}
