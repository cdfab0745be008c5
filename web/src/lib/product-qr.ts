/* The in-store EAN-13 codes that labels carry. */
/** GS1 check digit of twelve digits: weights 1, 3, 1, 3, … from the left. */
export function eanCheckDigit(digits: string): number {
  if (!/^[0-9]{12}$/.test(digits)) throw new Error("need 12 digits");
  let sum = 0;
  for (let i = 0; i < 12; i++) sum += Number(digits[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - (sum % 10)) % 10;
}

/** A 13-digit code in the range EAN-13 leaves to in-store use: 2, eleven random digits, the check digit. */
export function generateStoreCode(random: (n: number) => Uint8Array = randomBytes): string {
  let body = "2";
  while (body.length < 12) {
    for (const b of random(16)) {
      // 250 is the largest multiple of 10 below 256: bytes above it would favour low digits.
      if (b < 250 && body.length < 12) body += String(b % 10);
    }
  }
  return body + String(eanCheckDigit(body));
}

function randomBytes(n: number): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(n));
}
