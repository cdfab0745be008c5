import * as R from "@radix-ui/react-radio-group";
import { LANGUAGE_NAMES, LANGUAGES, setLanguage, useLanguage, useT, type Language } from "@/lib/i18n";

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
      {LANGUAGES.map((code) => (
        <R.Item key={code} value={code} title={LANGUAGE_NAMES[code].name} className="lang-item">
          {LANGUAGE_NAMES[code].short}
        </R.Item>
      ))}
    </R.Root>
  );
}
