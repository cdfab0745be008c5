import { queryOptions } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import type { ShiftReportData } from "@/components/shift-report-data";

/** One open shift of the signed-in user. */
export interface OpenShift {
  id: string;
  branch_id: string;
  number: number | string;
}

export interface TillRegister {
  id: string;
  name: string;
  branch_id?: string;
  is_active: boolean;
}

const list = <T>(v: unknown): T[] => (Array.isArray(v) ? (v as T[]) : []);

export const myShiftsQuery = queryOptions({
  queryKey: ["my-shifts"],
  queryFn: async () => list<OpenShift>(await unwrapApi(apiClient.GET<OpenShift[]>("/api/v1/store/pos/shifts/mine"))),
});

export const tillRegistersQuery = queryOptions({
  queryKey: ["registers"],
  queryFn: async () => list<TillRegister>(await unwrapApi(apiClient.GET<TillRegister[]>("/api/v1/store/registers"))),
});

export function shiftReportQuery(shiftId: string) {
  return queryOptions({
    queryKey: ["shift", shiftId],
    queryFn: () =>
      unwrapApi(apiClient.GET<ShiftReportData>("/api/v1/store/pos/shifts/{shiftId}", { params: { path: { shiftId } } })),
  });
}

export function openShift(body: { register_id: string; opening_float_amount: number }) {
  return unwrapApi(apiClient.POST<unknown>("/api/v1/store/pos/shifts", { body }));
}

export function moveCash(shiftId: string, key: string, body: { type: "cash_in" | "cash_out"; amount: number; reason: string }) {
  return unwrapApi(
    apiClient.POST<ShiftReportData>("/api/v1/store/pos/shifts/{shiftId}/cash-movements", {
      params: { path: { shiftId }, header: { "Idempotency-Key": key } },
      body,
    }),
  );
}

export function closeShift(shiftId: string, body: { counted_cash_amount: number; note: string }) {
  return unwrapApi(
    apiClient.POST<ShiftReportData>("/api/v1/store/pos/shifts/{shiftId}/close", { params: { path: { shiftId } }, body }),
  );
}
