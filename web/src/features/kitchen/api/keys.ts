export const kitchenKeys = {
  all: ["kitchen"] as const,
  tickets: (branchId: string) => ["kitchen", branchId] as const,
  board: (branchId: string) => ["board", branchId] as const,
};
