import { useT } from "@/lib/i18n";

export default function Shifts() {
  const t = useT();
  return <h2 className="screen-title">{t.shifts.title}</h2>;
}
