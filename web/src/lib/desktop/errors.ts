import { currentLanguage, serverErrorText } from "../i18n";

/** The error of every failed command of the core. */
export class DesktopError extends Error {
  readonly code: string;
  readonly details?: unknown;
  constructor(code: string, message: string, details?: unknown) {
    super(message);
    this.name = "DesktopError";
    this.code = code;
    this.details = details;
  }
}

export function isDesktopError(e: unknown): e is DesktopError {
  return e instanceof DesktopError;
}

function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (value instanceof Error) return value.message;
  if (value !== null && typeof value === "object") {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return String(value);
}

/**
 * Any rejection value of the shell becomes one DesktopError. The core words its
 * messages in Uzbek; a code that the server's error table also knows reads the
 * same in Russian whichever side refused (a wrong password in the till and in a
 * browser alike).
 */
export function toDesktopError(value: unknown): DesktopError {
  if (value instanceof DesktopError) return value;
  if (value !== null && typeof value === "object" && "code" in value && "message" in value) {
    const v = value as { code: unknown; message: unknown; details?: unknown };
    const code = String(v.code);
    return new DesktopError(code, serverErrorText(currentLanguage(), code, String(v.message)), v.details);
  }
  return new DesktopError("desktop_error", "Zaviv ilovasida kutilmagan xato: " + text(value));
}
