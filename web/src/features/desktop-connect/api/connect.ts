import { queryOptions, useMutation } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";

export interface Register {
  id: string;
  name: string;
  is_active: boolean;
}
export interface Device {
  status: string;
  register_id: string | null;
}

/** The connect page's cached data. */
export const connectKeys = {
  registers: (branchId: string) => ["registers", branchId] as const,
  devices: ["devices"] as const,
};

export function registersQuery(branchId: string, enabled: boolean) {
  return queryOptions({
    queryKey: connectKeys.registers(branchId),
    queryFn: () => unwrapApi(apiClient.GET<Register[]>("/api/v1/store/registers", { params: { query: { branch_id: branchId } } })),
    enabled,
  });
}

export function devicesQuery(enabled: boolean) {
  return queryOptions({
    queryKey: connectKeys.devices,
    queryFn: () => unwrapApi(apiClient.GET<Device[]>("/api/v1/store/devices")),
    enabled,
  });
}

export type ConnectBody =
  | { code_challenge: string; device_id: string }
  | { code_challenge: string; register_id: string; device_name: string };

export function connectDevice(body: ConnectBody): Promise<{ code: string }> {
  return unwrapApi(apiClient.POST<{ code: string }>("/api/v1/store/devices/connect", { body }));
}

export function useConnectDevice() {
  return useMutation({ mutationFn: connectDevice });
}
