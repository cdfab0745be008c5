import { describe, expect, it } from "vitest";
import { uz } from "@/lib/i18n/uz";
import { ru } from "@/lib/i18n/ru";
import type { DesktopStatus } from "@/lib/desktop/types";
import { grantLine, leaseText } from "../journal-rules";

const H = 3_600_000;

describe("the lease text", () => {
  it.each([
    [30 * H, "1 kun", "1 день"],
    [59 * 60_000, "0 soat", "0 часов"],
    [23 * H + 59 * 60_000, "23 soat", "23 часа"],
    [24 * H, "1 kun", "1 день"],
    [49 * H, "2 kun", "2 дня"],
    [-5 * H, "0 soat", "0 часов"],
  ])("%d ms", (ms, inUz, inRu) => {
    expect(leaseText(ms, uz)).toBe(inUz);
    expect(leaseText(ms, ru)).toBe(inRu);
  });
});

function status(over: Partial<DesktopStatus>): DesktopStatus {
  return {
    app_version: "0.2.2", schema_version: 6, paired: true, grant: null, grant_error: null,
    journal: { pending: 0, sending: 0, synced: 0, conflict: 0, oldest_unsynced_ms: null },
    device: null, signed_in: true, sync: null, online: null, last_base_url: null, update: null, ...over,
  };
}
const grant = (state: "active" | "expired" | "clock_rollback") => ({
  grant_id: "g", state, shift_id: "s-1", offline_until_ms: Date.UTC(2026, 11, 15, 7, 30),
});

describe("the grant line", () => {
  it.each([
    ["not paired", status({ paired: false, grant_error: "x" }), "Offline savdo o'chiq: zaviv hali serverga ulanmagan"],
    ["the core's grant error", status({ grant_error: "Imzo noto'g'ri", grant: grant("active") }), "Imzo noto'g'ri"],
    ["no grant", status({}), "Offline ruxsat yo'q: internetga ulanib smenani yangilang"],
    ["expired", status({ grant: grant("expired") }), "Offline ishlash muddati tugagan: internetga ulaning"],
    ["clock set back", status({ grant: grant("clock_rollback") }), "Kompyuter soati orqaga surilgan: soatni to'g'rilang"],
    ["active, in the shop's zone", status({ grant: grant("active") }), "Offline ruxsat 15.12.2026 12:30 gacha"],
  ])("%s", (_n, s, line) => {
    expect(grantLine(s, "Asia/Tashkent", uz)).toBe(line);
  });
});
