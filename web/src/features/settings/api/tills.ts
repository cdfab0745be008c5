import { queryOptions, useMutation, useQueryClient } from "@tanstack/react-query";
import { apiClient, unwrapApi } from "@/lib/api/client";
import { sendOnce } from "@/lib/api/send-once";
import type { Device, Register } from "../tills";

export interface PairingCode {
  code: string;
  expires_at: string;
}

export interface OfflineConflict {
  id: string;
  sold_at: string;
  device_name: string;
  device_seq: number;
  total_amount: number;
  conflict_message: string;
}

export const tillKeys = {
  registers: (branchId: string) => ["registers", branchId] as const,
  devices: ["devices"] as const,
  conflicts: ["offline-conflicts"] as const,
};

export function registersQuery(branchId: string) {
  return queryOptions({
    queryKey: tillKeys.registers(branchId),
    queryFn: () => unwrapApi(apiClient.GET<Register[]>("/api/v1/store/registers", { params: { query: { branch_id: branchId } } })),
    enabled: branchId !== "",
  });
}

export const devicesQuery = queryOptions({
  queryKey: tillKeys.devices,
  queryFn: () => unwrapApi(apiClient.GET<Device[]>("/api/v1/store/devices")),
});

export const conflictsQuery = queryOptions({
  queryKey: tillKeys.conflicts,
  queryFn: () => unwrapApi(apiClient.GET<OfflineConflict[]>("/api/v1/store/devices/offline-conflicts")),
});

export function usePairingCode() {
  return useMutation({
    mutationFn: (registerId: string) => {
      const body = { register_id: registerId };
      return sendOnce(`pairing:${registerId}`, body, (key, sent) =>
        unwrapApi(apiClient.POST<PairingCode>("/api/v1/store/devices/pairing-codes", { params: { header: { "Idempotency-Key": key } }, body: sent })),
      );
    },
  });
}

function useDeviceAction(action: "revoke" | "integrity/ack") {
  const qc = useQueryClient();
  return useMutation({
    mutationFn: (deviceId: string) =>
      unwrapApi(apiClient.POST<unknown>(`/api/v1/store/devices/{deviceId}/${action}`, { params: { path: { deviceId } } })),
    onSuccess: () => qc.invalidateQueries({ queryKey: tillKeys.devices }),
  });
}

export const useRevokeDevice = () => useDeviceAction("revoke");
export const useAckIntegrity = () => useDeviceAction("integrity/ack");
