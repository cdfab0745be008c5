/** The average receipt of a card in whole tiyin; a card without purchases averages 0. */
export function averageTicket(totalAmount: number, orderCount: number): number {
  if (!Number.isFinite(totalAmount) || !Number.isFinite(orderCount) || orderCount <= 0) return 0;
  return Math.round(totalAmount / orderCount);
}
