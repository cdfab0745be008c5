import * as R from "@radix-ui/react-radio-group";
import { setLanguage, useLanguage, useT, type Language } from "@/lib/i18n";

const OPTIONS: { code: Language; short: string; name: string }[] = [
  { code: "uz", short: "UZ", name: "O'zbekcha" },
  { code: "ru", short: "RU", name: "Русский" },
];

export function LanguageSwitch({ disabled = false }: { disabled?: boolean }) {
  const t = useT();
  const lang = useLanguage();
  return (
    <R.Root
      className="lang-switch"
      aria-label={t.lang.choose}
      value={lang}
      orientation="horizontal"
      disabled={disabled}
      onValueChange={(v) => void setLanguage(v as Language)}
    >
      {OPTIONS.map((o) => (
        <R.Item key={o.code} value={o.code} title={o.name} className="lang-item">
          {o.short}
        </R.Item>
      ))}
    </R.Root>
  );
}
