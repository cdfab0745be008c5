import { useSyncExternalStore } from "react";
import { uz, type Dict } from "./uz";
import { serverErrorsRu } from "./server-errors";

export type { Dict } from "./uz";
export { ruPlural } from "./plural";

export type Language = "uz" | "ru";
export const LANGUAGES: readonly Language[] = ["uz", "ru"];
export const LANG_STORAGE_KEY = "pelvarok.lang";

/**
 * Each language's own name, offered in every language: the Russian one is kept here too, so
 * the switch is drawn without loading the Russian dictionary.
 */
export const LANGUAGE_NAMES: Record<Language, { name: string; short: string }> = {
  uz: { name: uz.lang.name, short: uz.lang.short },
  ru: { name: "Русский", short: "RU" },
};

const loaded: Partial<Record<Language, Dict>> = { uz };
let current: Language = "uz";
const listeners = new Set<() => void>();

export function storedLanguage(): Language {
  try {
    const v = globalThis.localStorage?.getItem(LANG_STORAGE_KEY);
    return v === "ru" || v === "uz" ? v : "uz";
  } catch {
    return "uz";
  }
}

async function loadDict(code: Language): Promise<Dict> {
  const have = loaded[code];
  if (have) return have;
  const mod = await import("./ru");
  loaded.ru = mod.ru;
  return mod.ru;
}

function setDocumentLang(code: Language) {
  if (typeof document !== "undefined") document.documentElement.lang = code;
}

async function start(): Promise<void> {
  const code = storedLanguage();
  current = code;
  setDocumentLang(code);
  if (code === "uz") return;
  try {
    await loadDict(code);
  } catch {
    current = "uz";
    setDocumentLang("uz");
  }
}

let readyPromise: Promise<void> | null = null;
/** The loading of the stored language; the boot waits for it. */
export function languageReady(): Promise<void> {
  if (!readyPromise) readyPromise = start();
  return readyPromise;
}

export function currentLanguage(): Language {
  return current;
}

/** The dictionary of the current language at the moment of the call. */
export function currentTexts(): Dict {
  return loaded[current] ?? uz;
}

export async function setLanguage(code: Language): Promise<void> {
  let dict: Dict;
  try {
    dict = await loadDict(code);
  } catch {
    return;
  }
  loaded[code] = dict;
  current = code;
  try {
    globalThis.localStorage?.setItem(LANG_STORAGE_KEY, code);
  } catch {
    /* a full or blocked storage only loses the choice for the next load */
  }
  setDocumentLang(code);
  for (const l of [...listeners]) l();
}

export function subscribeLanguage(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useLanguage(): Language {
  return useSyncExternalStore(subscribeLanguage, currentLanguage, currentLanguage);
}

export function useT(): Dict {
  return useSyncExternalStore(subscribeLanguage, currentTexts, currentTexts);
}

/** A live view of one section: every read looks up the current language anew. */
export function textProxy<K extends keyof Dict>(section: K): Dict[K] {
  return new Proxy({} as object, {
    get(_t, prop) {
      return (currentTexts()[section] as Record<PropertyKey, unknown>)[prop];
    },
    has(_t, prop) {
      return prop in (currentTexts()[section] as object);
    },
    ownKeys() {
      return Reflect.ownKeys(currentTexts()[section] as object);
    },
    getOwnPropertyDescriptor(_t, prop) {
      const v = (currentTexts()[section] as Record<PropertyKey, unknown>)[prop];
      return v === undefined ? undefined : { value: v, enumerable: true, configurable: true, writable: false };
    },
  }) as Dict[K];
}

/** In Russian the table's text for the code when it has one; otherwise the server's message. */
export function serverErrorText(language: Language, code: string, message: string): string {
  if (language === "ru" && Object.prototype.hasOwnProperty.call(serverErrorsRu, code)) {
    return serverErrorsRu[code];
  }
  return message;
}

/** Test hook: forget loaded state so a fresh start can be simulated. */
export function resetLanguageForTests(): void {
  readyPromise = null;
  current = "uz";
  delete loaded.ru;
  listeners.clear();
}
