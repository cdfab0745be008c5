const GROUPS = [2, 3, 2, 2];

function grouped(nine: string): string[] {
  const out: string[] = [];
  let i = 0;
  for (const g of GROUPS) {
    const part = nine.slice(i, i + g);
    if (part) out.push(part);
    i += g;
  }
  return out;
}

export function formatPhone(text: string | null | undefined): string {
  if (!text) return "—";
  const m = /^\+998(\d{9})$/.exec(text);
  if (!m) return text;
  return ["+998", ...grouped(m[1])].join(" ");
}

/** Shapes a phone number while it is typed: +998 90 123 45 67. */
export function formatPhoneInput(text: string): string {
  const trimmed = String(text).trim();
  const plus = trimmed.startsWith("+");
  let digits = trimmed.replace(/\D/g, "");
  if (!plus && digits.length >= 1 && digits.length <= 9 && !digits.startsWith("998")) digits = "998" + digits;
  if (!digits.startsWith("998")) return (plus ? "+" : "") + digits;
  const rest = digits.slice(3, 12);
  return ["+998", ...grouped(rest)].join(" ");
}
