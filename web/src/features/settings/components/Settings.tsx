import { useT } from "@/lib/i18n";

export default function Settings() {
  const t = useT();
  return <h2 className="screen-title">{t.settings.title}</h2>;
}
