/** The floor's and the tab's cached data. */
export const floorKeys = {
  allFloors: ["floor"] as const,
  floor: (branchId: string) => ["floor", branchId] as const,
  order: (orderId: string) => ["order", orderId] as const,
  catalog: (branchId: string) => ["pos-catalog", branchId] as const,
  myShifts: ["my-shifts"] as const,
  receipt: (receiptId: string) => ["receipt", receiptId] as const,
};
