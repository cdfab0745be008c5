/** Russian plural choice: one (1, 21, 101), few (2-4, 22), many (0, 5-20, 111...). */
export function ruPlural(count: number, one: string, few: string, many: string): string {
  if (typeof count !== "number" || !Number.isFinite(count)) return many;
  const r = Math.abs(Math.trunc(count)) % 100;
  const d = r % 10;
  if (r >= 11 && r <= 19) return many;
  if (d === 1) return one;
  if (d >= 2 && d <= 4) return few;
  return many;
}
