import { useState, type ReactNode } from "react";
import { Label } from "./ui/input";
import { useT } from "@/lib/i18n";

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
    /** A field's id and required mark; while it is the blank one, marked invalid and described by the hint. */
    field(id: string) {
      const blank = missing === id ? { "aria-invalid": true as const, "aria-describedby": `${id}-required` } : {};
      return { id, required: true, ...blank };
    },
  };
}

/** What is wrong with a field, shown under it and read out when it appears; nothing while the field is fine. */
export function FieldError({ id, text }: { id: string; text: string | null | undefined }) {
  return text ? (
    <p className="error-text" id={id} role="alert">
      {text}
    </p>
  ) : null;
}

/** The marks of a field with an error: invalid, and described by its FieldError of that id. */
export const errorMarks = (errorId: string, text: string | null | undefined) =>
  text ? { "aria-invalid": true as const, "aria-describedby": errorId } : {};

/** A labelled required field with the dictionary's "fill in this field" under it while it is blank. */
export function RequiredField({ id, label, missing, children }: { id: string; label: string; missing: string | null; children: ReactNode }) {
  const t = useT();
  return (
    <div className="field">
      <Label htmlFor={id}>{label}</Label>
      {children}
      <FieldError id={`${id}-required`} text={missing === id ? t.common.required : null} />
    </div>
  );
}
