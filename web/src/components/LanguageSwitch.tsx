import type { KeyboardEvent } from "react";
import { LANGUAGE_NAMES, LANGUAGES, setLanguage, useLanguage, useT, type Language } from "@/lib/i18n";

/**
 * The two languages as one radio group, drawn by hand: the sign-in screen shows it at once, and
 * a radio group package would bring its collection and focus code into every route's first load.
 * As in any radio group, Tab reaches the chosen language and an arrow chooses the other one.
 */
export function LanguageSwitch({ disabled = false }: { disabled?: boolean }) {
  const t = useT();
  const lang = useLanguage();
  const choose = (code: Language) => {
    if (code !== lang) void setLanguage(code);
  };
  const moveByArrow = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
    if (!step) return;
    e.preventDefault();
    const items = [...e.currentTarget.children] as HTMLElement[];
    const i = (items.indexOf(e.target as HTMLElement) + step + items.length) % items.length;
    items[i].focus();
    choose(LANGUAGES[i]);
  };
  return (
    <div role="radiogroup" aria-label={t.lang.choose} aria-orientation="horizontal" className="lang-switch" onKeyDown={moveByArrow}>
      {LANGUAGES.map((code) => (
        <button
          key={code}
          type="button"
          role="radio"
          value={code}
          aria-checked={code === lang}
          tabIndex={code === lang ? 0 : -1}
          disabled={disabled}
          title={LANGUAGE_NAMES[code].name}
          className="lang-item"
          onClick={() => choose(code)}
        >
          {LANGUAGE_NAMES[code].short}
        </button>
      ))}
    </div>
  );
}
