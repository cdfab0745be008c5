import { describe, expect, it } from "vitest";
import { mmss, needsAttention, pairedDevice, remainingSeconds, seqList, type Device } from "../tills";
import { uz } from "@/lib/i18n/uz";
import { ru } from "@/lib/i18n/ru";

const dev = (over: Partial<Device>): Device => ({
  id: "d", name: "PC", register_id: "r-1", status: "active", last_seen_at: null, ...over,
});

describe("pairedDevice", () => {
  it.each([
    ["an active one beside a revoked one", [dev({ id: "old", status: "revoked" }), dev({ id: "new" })], "new"],
    ["only a revoked one", [dev({ id: "old", status: "revoked" })], undefined],
    ["another register's", [dev({ id: "x", register_id: "r-2" })], undefined],
    ["the first of two active ones", [dev({ id: "a" }), dev({ id: "b" })], "a"],
  ])("%s", (_n, devices, want) => {
    expect(pairedDevice({ id: "r-1" }, devices)?.id).toBe(want);
  });
});

describe("integrity texts", () => {
  const seq = (n: number) => Array.from({ length: n }, (_, i) => 101 + i);
  it("lists 20 missing sales without a remainder", () => {
    const d = dev({ offline_missing_count: 20, offline_missing_seq: seq(20) });
    expect(uz.devices.missingSales(seqList(d), 20)).toBe(
      `Serverga yetib kelmagan offline savdolar: ${seq(20).map((n) => "#" + n).join(", ")} (jami 20). ` +
        "Bu savdolar kompyuterda yuborilmasdan o'chirilgan bo'lishi mumkin.",
    );
  });

  it("names the 3 beyond the 20 sent when 23 are missing", () => {
    const d = dev({ offline_missing_count: 23, offline_missing_seq: seq(20) });
    const text = uz.devices.missingSales(seqList(d), 23);
    expect(text).toContain("#101, #102");
    expect(text).toContain("#120 va yana 3 ta (jami 23). ");
    expect(ru.devices.missingSales(seqList(d), 23)).toContain("#120 и ещё 3 (всего 23). ");
  });

  it.each([
    [dev({}), false],
    [dev({ integrity_alert: "journal rewritten" }), true],
    [dev({ offline_missing_count: 1 }), true],
    [dev({ offline_duplicate_seq: 2 }), true],
    [dev({ status: "revoked", offline_duplicate_seq: 2 }), true],
  ])("%j needs attention: %s", (d, want) => {
    expect(needsAttention(d)).toBe(want);
  });
});

describe("the pairing countdown", () => {
  const now = Date.parse("2026-12-14T10:00:00Z");
  it.each([
    [299_600, 300, "05:00"],
    [299_400, 299, "04:59"],
    [61_000, 61, "01:01"],
    [400, 0, "00:00"],
    [-5_000, 0, "00:00"],
  ])("%s ms before expiry leaves %s s, shown %s", (left, secs, shown) => {
    const s = remainingSeconds(new Date(now + left).toISOString(), now);
    expect(s).toBe(secs);
    expect(mmss(s)).toBe(shown);
  });

  it("counts an unreadable expiry as expired", () => {
    expect(remainingSeconds("soon", now)).toBe(0);
  });
});
