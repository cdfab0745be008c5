import { useState } from "react";

/**
 * The page checks its own required fields: the web view's validation bubbles
 * speak the platform's language, not the cashier's. Forms using this carry
 * noValidate; each field keeps `required` for assistive technology.
 */
export function useRequiredFields() {
  const [missing, setMissing] = useState<string | null>(null);
  return {
    /** The id of the first blank field of the last check, or null. */
    missing,
    /** True when every given field has a value; otherwise marks and focuses the first blank one. */
    check(fields: [id: string, value: string][]): boolean {
      const blank = fields.find(([, value]) => value.trim() === "");
      setMissing(blank ? blank[0] : null);
      if (blank) document.getElementById(blank[0])?.focus();
      return blank === undefined;
    },
    /** aria attributes of a field: marked invalid and described by the hint while it is the blank one. */
    field(id: string) {
      return missing === id ? { "aria-invalid": true as const, "aria-describedby": `${id}-required` } : {};
    },
  };
}

/** The dictionary's "fill in this field" under the blank field. */
export function RequiredHint({ id, missing, text }: { id: string; missing: string | null; text: string }) {
  if (missing !== id) return null;
  return (
    <p className="error-text" id={`${id}-required`} role="alert">
      {text}
    </p>
  );
}
