// The computer tills' paths of the store settings: one-time pairing codes per
// register, revoking a computer, acknowledging its integrity alert, and the
// offline sales the server refused. The register and device lists themselves
// are the server's common paths (server.mjs); this module adds the devices'
// names, last contact and integrity findings.
const PAIRING_TTL_MS = 300_000;

export function seed(state) {
  Object.assign(state.devices[0], { id: "d-1", name: "Kassa-1 PC", last_seen_at: "2026-12-14T05:30:00Z" });
  state.devices.push({
    id: "d-2", name: "Eski noutbuk", register_id: "r-2", status: "revoked", last_seen_at: "2026-11-30T12:00:00Z",
    integrity_alert: "Jurnal fayli qayta yozilgan", integrity_alert_at: "2026-12-01T07:00:00Z",
    offline_missing_count: 23, offline_missing_seq: Array.from({ length: 20 }, (_, i) => 101 + i), offline_duplicate_seq: 2,
  });
  state.offlineConflicts = [
    { id: "oc-1", sold_at: "2026-12-01T06:40:00Z", device_name: "Eski noutbuk", device_seq: 99, total_amount: 4_500_000, conflict_message: "Mahsulot o'chirilgan" },
  ];
  state.pairingCodes = [];
  // A test may fix the server's clock so that codes expire at a known moment.
  state.clockMs = null;
}

export async function handle(ctx) {
  const { method, path, state, body, send, fail, res } = ctx;
  if (method === "GET" && path === "/api/v1/store/devices/offline-conflicts") {
    if (!ctx.allow("devices.manage")) return true;
    send(res, 200, state.offlineConflicts);
    return true;
  }
  if (method === "POST" && path === "/api/v1/store/devices/pairing-codes") {
    if (!ctx.allow("devices.manage")) return true;
    ctx.idempotent(() => {
      const reg = state.registers.find((r) => r.id === body?.register_id);
      if (!reg) return [404, { error: { code: "not_found", message: "Zaviv topilmadi" } }];
      if (!reg.is_active) return [409, { error: { code: "register_inactive", message: "Zaviv faol emas" } }];
      if (state.devices.some((d) => d.status === "active" && d.register_id === reg.id)) {
        return [409, { error: { code: "register_has_device", message: "Bu zavivda kompyuter bor" } }];
      }
      const code = String(100000 + state.pairingCodes.length * 7919).slice(0, 6);
      const expires_at = new Date((state.clockMs ?? Date.now()) + PAIRING_TTL_MS).toISOString();
      state.pairingCodes.push({ code, register_id: reg.id, expires_at });
      return [201, { code, expires_at }];
    });
    return true;
  }
  const m = /^\/api\/v1\/store\/devices\/([^/]+)\/(revoke|integrity\/ack)$/.exec(path);
  if (!m || method !== "POST") return false;
  if (!ctx.allow("devices.manage")) return true;
  const d = state.devices.find((x) => x.id === decodeURIComponent(m[1]));
  if (!d) return fail(res, 404, "not_found", "Topilmadi"), true;
  if (m[2] === "revoke") d.status = "revoked";
  else Object.assign(d, { integrity_alert: null, integrity_alert_at: null });
  res.writeHead(204);
  res.end();
  return true;
}
